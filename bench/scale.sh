#!/usr/bin/env bash
# Metadata at scale: what an archive of many small files holds beyond its
# coded content, how long `-l` takes and how much memory it needs, and
# what each later version adds. For each tree (N small text files, and a
# copy of /usr/include) and each program, in one run:
#   1. the first version (tolvu -u, which records the checksums and chunks
#      later versions share; zpaq a -m4);
#   2. -l of it: seconds and peak memory (/usr/bin/time), and for tolvu the
#      coded content (the sum of -l's packed column) and the bytes beyond
#      it, a file;
#   3. -u of the unchanged tree;
#   4. -u after a line appended to 1 % of the files;
#   5. -u after a directory of a few hundred files is renamed;
# each later step as bytes added and seconds. Prints one Markdown table.
#
#   bench/scale.sh build/tolvu
#   N=20000 LEVEL=1 SKIP_INCLUDE=1 bench/scale.sh build/tolvu    # a quick run
#
# The small files are runs of words cut from the text files of the Calgary
# and Canterbury corpora, 200 to 2,048 bytes each, by a seeded generator
# (the same tree on every run), 100 files a directory and 5 such
# directories in each top directory (500 files, the one renamed).
#
# Environment:
#   N             the sizes of the small-file trees (default "200000 1000000")
#   LEVEL         tolvu's level (default 5; 1 or -1 for a quick run)
#   THREADS       tolvu's -T (default 0: one stream per core)
#   WORK          scratch directory (default a new one under /tmp, removed
#                 at the end; a WORK given is kept); its free space and
#                 inodes are checked first
#   CORPUS        the corpora (default ../shared/corpus: calgary/, canterbury/)
#   INCLUDE       the tree copied as the last tree (default /usr/include)
#   SKIP_INCLUDE=1  leaves that tree out
#   SKIP_ZPAQ=1   runs tolvu alone
#   INSTALL_PEERS=1 installs zpaq with apt-get first (as root); GNU time is
#                 installed when /usr/bin/time is missing
# Every program runs on the same tree one after another on a shared
# machine: compare the rows of one run only.
#
# Measured 2027-01-04 (after the catalogued form) on a shared 15-core
# machine at load 10 to 20, zpaq 7.15 from Debian, by
# `N=200000 LEVEL=5 THREADS=8 bench/scale.sh build/tolvu` (columns: archive,
# content, beyond a file, first s, -l s, -l MB, unchanged s, 1 % change bytes,
# s, rename bytes, s):
#   small-200000 (200,000 files, 2,401 others, 233,191,915 bytes):
#     tolvu -5 -T8  9,035,742  5,207,010  19.1  146.4  3.51  225.2  6.03  475,471  15.7  22,827  8.8
#     zpaq -m4     13,398,704          -     -   73.1  0.33   51.5  1.19  415,893   2.7  15,236  0.6
#   include (/usr/include: 8,027 files, 862 others, 119,572,406 bytes):
#     tolvu -5 -T8  6,288,558  6,147,566  17.6   78.5  0.16   36.5  0.31   80,379   4.6  12,496  0.9
#     zpaq -m4      7,361,076          -     -   47.0  0.02    6.8  0.08   91,632   0.4  10,227  0.1
# Before it (the indexed form, N=20000 at -1): 124.2 bytes a file beyond the
# content; a 1 % change added 575,665 bytes and a renamed directory of 500
# files 695,549.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(readlink -f "${1:-$root/build/tolvu}")
sizes=${N:-"200000 1000000"}
level=${LEVEL:-5}
level=${level#-}
threads=${THREADS:-0}
corpus=${CORPUS:-$root/../shared/corpus}
include=${INCLUDE:-/usr/include}
skip_include=${SKIP_INCLUDE:-0}
skip_zpaq=${SKIP_ZPAQ:-0}

[ -x "$tolvu" ] || { echo "scale: no tolvu at $tolvu (make all)" >&2; exit 1; }
[ -d "$corpus/calgary" ] || { echo "scale: no corpora at $corpus (set CORPUS=directory)" >&2; exit 1; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if [ ! -x /usr/bin/time ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time > /dev/null 2>&1 || true
  [ -x /usr/bin/time ] || { echo "scale: needs GNU time (apt-get install time)" >&2; exit 1; }
fi
if [ "$skip_zpaq" != 1 ]; then
  if [ "${INSTALL_PEERS:-0}" = 1 ] && ! command -v zpaq > /dev/null; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zpaq > /dev/null 2>&1 || true
  fi
  if ! command -v zpaq > /dev/null; then
    echo "scale: no zpaq, its rows are left out (INSTALL_PEERS=1 installs it)" >&2
    skip_zpaq=1
  fi
fi

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tolvu-scale.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
work=$(readlink -f "$work")

# Room for the largest tree, as each tree is removed after its rows: a
# small file takes a 4 KB block and an inode, the copy of INCLUDE its size,
# and the archives of both programs at most the tree again.
largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
need_bytes=$((largest * 4096 * 2))
need_inodes=$((largest + largest / 50 + 1000))
if [ "$skip_include" != 1 ]; then
  include_bytes=$(du -sb "$include" | cut -f1)
  include_entries=$(find "$include" | wc -l)
  [ $((include_bytes * 3)) -gt "$need_bytes" ] && need_bytes=$((include_bytes * 3))
  [ "$include_entries" -gt "$need_inodes" ] && need_inodes=$include_entries
fi
read -r free_bytes free_inodes < <(df --output=avail,iavail -B1 "$work" | tail -n 1)
if [ "$free_bytes" -lt "$need_bytes" ] || { [ "$free_inodes" != - ] && [ "$free_inodes" -lt "$need_inodes" ]; }; then
  echo "scale: $work has $free_bytes bytes and $free_inodes inodes free; the largest tree needs" \
    "about $need_bytes bytes and $need_inodes inodes (set WORK=directory or a smaller N)" >&2
  exit 1
fi

# The tree maker, the 1 % change and the choice of the directory renamed.
cat > "$work/scale.py" << 'EOF'
import os, random, re, sys

def make(corpus, tree, n):
    names = ["calgary/" + f for f in ["bib", "book1", "book2", "news", "paper1", "paper2",
                                      "paper3", "paper4", "paper5", "paper6"]]
    names += ["canterbury/" + f for f in ["alice29.txt", "asyoulik.txt", "lcet10.txt",
                                          "plrabn12.txt", "cp.html", "xargs.1"]]
    texts = []
    for name in names:
        path = os.path.join(corpus, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                texts.append(f.read())
    words = sorted({w.lower() for t in texts for w in re.findall(rb"[A-Za-z]{3,12}", t)})
    rng = random.Random(35)
    total = 0
    for i in range(n):
        top, leaf, j = i // 500, i // 100 % 5, i % 100
        directory = os.path.join(tree, "t%04d" % top, "s%d" % leaf)
        if j == 0:
            os.makedirs(directory, exist_ok=True)
        text = texts[rng.randrange(len(texts))]
        size = rng.randint(200, 2048)
        start = rng.randrange(len(text) - size)
        # A run of whole words: from after a space to before one.
        begin = text.find(b" ", start) + 1
        end = text.rfind(b" ", begin, begin + size) if begin + size < len(text) else len(text)
        body = text[begin:end if end > begin else begin + size] + b"\n"
        word = words[rng.randrange(len(words))].decode()
        with open(os.path.join(directory, "%02d-%s.txt" % (j, word)), "wb") as f:
            f.write(body)
        total += len(body)
    print(total)

def regular_files(tree):
    found = []
    for directory, subdirectories, files in os.walk(tree):
        subdirectories.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found

def change(tree):
    # A line appended to every hundredth regular file, in sorted order.
    changed = 0
    line = b"a line appended by bench/scale.sh\n"
    for path in regular_files(tree)[37::100]:
        with open(path, "ab") as f:
            f.write(line)
        changed += 1
    print(changed, changed * len(line))

def pick(tree):
    # The directory below the top whose tree holds nearest 500 regular files
    # (200 to 2,000), first by name among equals.
    counts = {}
    for path in regular_files(tree):
        directory = os.path.dirname(path)
        while directory != tree:
            counts[directory] = counts.get(directory, 0) + 1
            directory = os.path.dirname(directory)
    fitting = [(abs(c - 500), d, c) for d, c in counts.items() if 200 <= c <= 2000 and not os.path.islink(d)]
    if not fitting:
        print("- 0")
        return
    _, directory, count = min(fitting)
    print(directory, count)

command = sys.argv[1]
if command == "make":
    make(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif command == "change":
    change(sys.argv[2])
else:
    pick(sys.argv[2])
EOF

# timed <command...>: runs it, leaving "seconds peak-KB" in $work/time.
timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@"; }
seconds() { tail -n 1 "$work/time" | cut -d' ' -f1; }
peak_mb() { tail -n 1 "$work/time" | awk '{ printf "%.1f", $2 / 1024 }'; }
size_of() { stat -c%s "$1"; }

# step <name> <program> <archive>: adds the tree to the archive as a new
# version, leaving "bytes-added seconds" in the row's fields.
declare -A row
step() {
  local name=$1 program=$2 archive=$3 before=0
  [ -f "$archive" ] && before=$(size_of "$archive")
  case $program in
    tolvu) (cd "$work" && timed "$tolvu" -u "-$level" "-T$threads" -q "$archive" tree) ;;
    # zpaq says so in its status when a file changed while read; the
    # archive is still written.
    zpaq) (cd "$work" && timed zpaq a "$archive" tree -m4 > /dev/null 2>&1) || true ;;
  esac
  row[$program.$name.bytes]=$(($(size_of "$archive") - before))
  row[$program.$name.seconds]=$(seconds)
}

# list <program> <archive>: the -l fields of the row.
list() {
  local program=$1 archive=$2 packed
  case $program in
    tolvu)
      timed "$tolvu" -l "$archive" > "$work/listing"
      # The last line is the totals: size, packed, then "N files".
      packed=$(tail -n 1 "$work/listing" | awk '$3 ~ /^[0-9]+$/ && $4 ~ /^files?,?$/ { print $2 }')
      row[$program.content]=${packed:--}
      ;;
    zpaq)
      timed zpaq l "$archive" > /dev/null 2>&1 || true
      row[$program.content]=-
      ;;
  esac
  row[$program.list.seconds]=$(seconds)
  row[$program.list.mb]=$(peak_mb)
}

declare -A archives=([tolvu]=$work/tolvu.tlv [zpaq]=$work/zpaq.zpaq)
programs=tolvu
[ "$skip_zpaq" = 1 ] || programs="tolvu zpaq"
trees=""
for n in $sizes; do trees="$trees small-$n"; done
[ "$skip_include" = 1 ] || trees="$trees include"

header="| tree | program | files | bytes | archive bytes | content bytes | beyond a file | first s | -l s | -l MB | unchanged -u bytes | s | 1 % change bytes | s | rename bytes | s |"
table=("$header" "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
notes=()
for name in $trees; do
  rm -rf "$work/tree" "${archives[@]}"
  case $name in
    small-*)
      echo "scale: making $name" >&2
      python3 "$work/scale.py" make "$corpus" "$work/tree" "${name#small-}" > /dev/null ;;
    include)
      echo "scale: copying $include" >&2
      cp -a "$include" "$work/tree" ;;
  esac
  files=$(find "$work/tree" -type f | wc -l)
  others=$(($(find "$work/tree" | wc -l) - files))
  bytes=$(du -sb --apparent-size "$work/tree" | cut -f1)
  # The changed and renamed trees are made once and shared: each program
  # takes its step on the tree as it then is, one after another.
  for program in $programs; do
    echo "scale: $name, $program: first version" >&2
    step first "$program" "${archives[$program]}"
    row[$program.archive]=$(size_of "${archives[$program]}")
    list "$program" "${archives[$program]}"
    step unchanged "$program" "${archives[$program]}"
  done
  read -r changed changed_bytes < <(python3 "$work/scale.py" change "$work/tree")
  for program in $programs; do
    echo "scale: $name, $program: 1 % changed" >&2
    step change "$program" "${archives[$program]}"
  done
  read -r renamed renamed_files < <(python3 "$work/scale.py" pick "$work/tree")
  if [ "$renamed" != - ]; then
    mv "$renamed" "$renamed-renamed"
    for program in $programs; do
      echo "scale: $name, $program: ${renamed#"$work/"} renamed" >&2
      step rename "$program" "${archives[$program]}"
    done
  fi
  notes+=("$name: $files files and $others other entries, $bytes bytes; $changed files changed by $changed_bytes bytes; ${renamed#"$work/"} renamed ($renamed_files files)")
  for program in $programs; do
    content=${row[$program.content]}
    beyond=-
    [ "$content" = - ] || beyond=$(awk -v a="${row[$program.archive]}" -v c="$content" -v f="$files" \
      'BEGIN { printf "%.1f", (a - c) / f }')
    rename_bytes=- rename_seconds=-
    if [ "$renamed" != - ]; then
      rename_bytes=${row[$program.rename.bytes]} rename_seconds=${row[$program.rename.seconds]}
    fi
    label=$program
    [ "$program" = tolvu ] && label="tolvu -$level -T$threads"
    [ "$program" = zpaq ] && label="zpaq -m4"
    table+=("| $name | $label | $files | $bytes | ${row[$program.archive]} | $content | $beyond |\
 ${row[$program.first.seconds]} | ${row[$program.list.seconds]} | ${row[$program.list.mb]} |\
 ${row[$program.unchanged.bytes]} | ${row[$program.unchanged.seconds]} |\
 ${row[$program.change.bytes]} | ${row[$program.change.seconds]} | $rename_bytes | $rename_seconds |")
  done
  [ -n "${WORK:-}" ] || rm -rf "$work/tree" "${archives[@]}"
done

printf '%s\n' "${table[@]}"
echo
printf '%s\n' "${notes[@]}"
echo "Content: the sum of tolvu -l's packed column; beyond a file: (archive - content) / files."
