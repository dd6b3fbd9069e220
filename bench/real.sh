#!/usr/bin/env bash
# Real collections of a Debian machine against the usual archivers: package
# files (Python wheels, jars) and made-up next versions of them, the
# documentation with its .gz files, PNG icons, C headers, ELF programs and
# libraries, each set capped in size. Prints one Markdown table: for every
# program and set, the archive's bytes and the wall-clock seconds to make it.
#
#   bench/real.sh build/tolvu
#   SIZE_MB=40 SETS="doc elf" bench/real.sh build/tolvu
#
# Environment: SIZE_MB caps each set (default 8, in MB of 10^6 bytes); SETS
# (default "packages versions doc icons headers elf"; "gz" is the
# documentation's .gz files alone, "mixed" a little of every set); PROGRAMS
# (default "tolvu-5 tolvu-5-T0 tolvu-1-T0 tolvu-5-T0-nr zpaq-m5 zpaq-m4
# 7zz-mx9 xz-9e-T0"; -nr: with --no-recompress, deflate data kept as it is). zpaq
# and 7zz are installed with apt-get when missing (as root). Every program
# runs once, one after another, on a shared machine: compare the rows of one
# run only. The tolvu -5 -T0 archive is tested (-t) after it is timed.
set -euo pipefail
export LC_ALL=C

tolvu=$(readlink -f "$1")
cap=$(( ${SIZE_MB:-8} * 1000000 ))
sets=${SETS:-"packages versions doc icons headers elf"}
programs=${PROGRAMS:-"tolvu-5 tolvu-5-T0 tolvu-1-T0 tolvu-5-T0-nr zpaq-m5 zpaq-m4 7zz-mx9 xz-9e-T0"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

missing=()
command -v zpaq > /dev/null || missing+=(zpaq)
command -v 7zz > /dev/null || missing+=(7zip)
command -v xz > /dev/null || missing+=(xz-utils)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" > /dev/null 2>&1 || true
fi

# take <set> <find arguments...>: copies regular files that find names
# (absolute paths, sorted) into the set's directory, in order, while the
# set stays under the cap; a further test can follow as FILTER (a command
# given the path).
take() {
  local set=$1
  shift
  local dir=$scratch/sets/$set total=0 size path
  mkdir -p "$dir"
  while IFS= read -r path; do
    [ -z "${FILTER:-}" ] || $FILTER "$path" || continue
    size=$(stat -c%s "$path")
    [ $((total + size)) -le "$cap" ] || continue
    mkdir -p "$dir/$(dirname "$path")"
    cp "$path" "$dir/$path"
    total=$((total + size))
  done < <(find "$@" -type f -readable 2> /dev/null | sort)
}
is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }
is_png() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 89504e47 ]; }

for set in $sets; do
  case $set in
    packages) take packages /usr/share/python-wheels /usr/share/java -name '*.whl' -o -name '*.jar' ;;
    versions)
      # Next versions, as a packaging tool would write both: a fifth of the
      # members changed, a twentieth added; the first as written again.
      mkdir -p "$scratch/sets/versions"
      python3 - "$scratch/sets/versions" "$cap" <<'PY'
import glob, os, random, sys, zipfile
out, cap = sys.argv[1], int(sys.argv[2])
random.seed(1)
def write(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
total = 0
for path in sorted(glob.glob("/usr/share/python-wheels/*.whl") + glob.glob("/usr/share/java/*.jar")):
    if os.path.islink(path):
        continue
    try:
        z = zipfile.ZipFile(path)
        members = [(i.filename, z.read(i.filename)) for i in z.infolist() if not i.is_dir()]
    except Exception:
        continue
    base = os.path.join(out, os.path.basename(path))
    write(base + ".1.zip", members)
    later = [(n, d + b"\n# next version %d\n" % random.randrange(1 << 30) if random.random() < 0.2 else d)
             for n, d in members]
    later += [("added/" + n, d[::-1]) for n, d in random.sample(members, max(1, len(members) // 20))]
    write(base + ".2.zip", later)
    size = os.path.getsize(base + ".1.zip") + os.path.getsize(base + ".2.zip")
    if total + size > cap:
        os.remove(base + ".1.zip")
        os.remove(base + ".2.zip")
        continue
    total += size
PY
      ;;
    doc) take doc /usr/share/doc ;;
    gz) take gz /usr/share/doc /usr/share/man -name '*.gz' ;;
    mixed)
      # A sixth of the cap from each kind, as one collection.
      full=$cap
      cap=$((full / 6))
      take mixed /usr/share/python-wheels /usr/share/java -name '*.whl' -o -name '*.jar'
      take mixed /usr/share/doc -name '*.gz'
      FILTER=is_png take mixed /usr/share/icons /usr/share/pixmaps -name '*.png'
      take mixed /usr/share/doc -name '*.pdf' -o -name '*.zip'
      take mixed /usr/include/linux
      FILTER=is_elf take mixed /usr/bin -maxdepth 1 -size -4M
      cap=$full
      ;;
    icons) FILTER=is_png take icons /usr/share/icons /usr/share/pixmaps -name '*.png' ;;
    headers) take headers /usr/include ;;
    elf) FILTER=is_elf take elf /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -size -4M ;;
    *) echo "bench: unknown set $set" >&2; exit 1 ;;
  esac
done

now() { date +%s%N; }
# run <set> <program>: makes the archive of the set's files; prints
# "bytes seconds", or "failed".
run() {
  local dir=$scratch/sets/$1 out=$scratch/out start status=0
  rm -rf "$out" && mkdir -p "$out"
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort) > "$scratch/names"
  start=$(now)
  case $2 in
    # Names on standard input: one run, however many (xargs would start a
    # second, which compares with the archive instead of adding to it).
    tolvu-5) (cd "$dir" && "$tolvu" -q -5 -T1 "$out/a.tlv" < "$scratch/names") || status=1 ;;
    tolvu-5-T0) (cd "$dir" && "$tolvu" -q -5 -T0 "$out/a.tlv" < "$scratch/names") || status=1 ;;
    tolvu-1-T0) (cd "$dir" && "$tolvu" -q -1 -T0 "$out/a.tlv" < "$scratch/names") || status=1 ;;
    tolvu-5-T0-nr) (cd "$dir" && "$tolvu" -q -5 -T0 --no-recompress "$out/a.tlv" < "$scratch/names") || status=1 ;;
    zpaq-m5) (cd "$dir" && zpaq a "$out/a.zpaq" . -m5 > /dev/null 2>&1) || status=1 ;;
    zpaq-m4) (cd "$dir" && zpaq a "$out/a.zpaq" . -m4 > /dev/null 2>&1) || status=1 ;;
    7zz-mx9) (cd "$dir" && 7zz a -mx9 "$out/a.7z" . > /dev/null 2>&1) || status=1 ;;
    xz-9e-T0) (cd "$dir" && tar -cf - -T "$scratch/names" | xz -9e -T0 > "$out/a.xz") || status=1 ;;
    *) echo "bench: unknown program $2" >&2; exit 1 ;;
  esac
  local end
  end=$(now)
  if [ "$status" != 0 ] || [ -z "$(ls "$out")" ]; then echo failed; return; fi
  if [ "$2" = tolvu-5-T0 ] && ! "$tolvu" -q -t "$out/a.tlv" > /dev/null 2>&1; then echo "test failed"; return; fi
  echo "$(stat -c%s "$out"/a.*) $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')"
}

header="| program |"
rule="|---|"
for set in $sets; do
  bytes=$(find "$scratch/sets/$set" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
  files=$(find "$scratch/sets/$set" -type f | wc -l)
  header+=" $set ($bytes B, $files files) |"
  rule+="---|"
done
echo "$(nproc) processors, $(date -u +%Y-%m-%d); each cell: archive bytes, wall seconds to compress"
echo
echo "$header"
echo "$rule"
for program in $programs; do
  row="| ${program//-/ -} |"
  for set in $sets; do
    read -r size seconds <<< "$(run "$set" "$program")"
    if [ -n "${seconds:-}" ]; then row+=" $size, ${seconds} s |"; else row+=" $size ${seconds:-} |"; fi
  done
  echo "$row"
done
