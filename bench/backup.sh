#!/usr/bin/env bash
# Backups of a tree that changes a little: a tree of a Debian machine's own
# files (documentation, headers, programs and libraries, wheels) archived,
# then 5 % of its files changed, some added and some removed, and the tree
# added to the archive as version 2; then the same again as version 3.
# Prints one Markdown table: per program and step, the archive's bytes and
# the wall-clock seconds of the step.
#
#   bench/backup.sh build/tolvu
#   SIZE_MB=30 PROGRAMS="tolvu-5-T0" bench/backup.sh build/tolvu
#
# Environment: SIZE_MB (default 100, in MB of 10^6 bytes) caps the tree;
# PROGRAMS (default "tolvu-5-T0 zpaq-m5"). zpaq is installed with apt-get
# when missing (as root). Every program runs the same three steps on the
# same trees, one after another, on a shared machine: compare the rows of
# one run only. Each tolvu version is extracted and compared afterwards.
set -euo pipefail
export LC_ALL=C

tolvu=$(readlink -f "$1")
cap=$(( ${SIZE_MB:-100} * 1000000 ))
programs=${PROGRAMS:-"tolvu-5-T0 zpaq-m5"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! command -v zpaq > /dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zpaq > /dev/null 2>&1 || true
fi

# The tree: a quarter of the cap from each place, files in sorted order.
tree=$scratch/tree
take() {
  local quota=$1 total=0 size path
  shift
  while IFS= read -r path; do
    size=$(stat -c%s "$path")
    [ "$size" -gt 0 ] && [ $((total + size)) -le "$quota" ] || continue
    mkdir -p "$tree/$(dirname "$path")"
    cp -p "$path" "$tree/$path"
    total=$((total + size))
  done < <(find "$@" -type f -readable 2> /dev/null | sort)
}
take $((cap / 4)) /usr/share/doc
take $((cap / 4)) /usr/include
take $((cap / 4)) /usr/lib/x86_64-linux-gnu -name '*.so*'
take $((cap / 4)) /usr/share/python-wheels /usr/share/java /usr/bin
spare=$scratch/spare
mkdir -p "$spare"
find /usr/share/man/man1 -type f -name '*.gz' 2> /dev/null | sort > "$scratch/spare.list"

# change <step>: 5 % of the files changed (a text gets a line, other
# files a few bytes written over at the middle), 1 % removed, and as
# many files as removed plus 1 % added from elsewhere.
change() {
  local step=$1 n=0 path size
  mapfile -t files < <(cd "$tree" && find . -type f | sort)
  local count=${#files[@]}
  for ((i = step; i < count; i += 20)); do
    path=$tree/${files[$i]}
    if grep -Iq . "$path" 2> /dev/null; then
      echo "changed in step $step" >> "$path"
    else
      size=$(stat -c%s "$path")
      printf 'step %d' "$step" | dd of="$path" bs=1 seek=$((size / 2)) conv=notrunc status=none
    fi
    n=$((n + 1))
  done
  for ((i = step + 7; i < count; i += 100)); do rm -f "$tree/${files[$i]}"; done
  mkdir -p "$tree/added-$step"
  sed -n "$((step * 50 + 1)),$((step * 50 + count / 50))p" "$scratch/spare.list" |
    while IFS= read -r path; do cp -p "$path" "$tree/added-$step/"; done
}

# Three copies of the tree as it is at each step, so every program sees
# the same ones.
for step in 1 2 3; do
  [ "$step" -eq 1 ] || change "$step"
  cp -a "$tree" "$scratch/v$step"
done
tree_bytes=$(du -sb --apparent-size "$scratch/v1" | cut -f1)
files=$(find "$scratch/v1" -type f | wc -l)

now() { date +%s.%N; }
echo "| program | step | archive bytes | seconds |"
echo "|---|---|---:|---:|"
for program in $programs; do
  archive=$scratch/$program.archive
  rm -rf "$archive" "$scratch/work"
  for step in 1 2 3; do
    rm -rf "$scratch/work"
    cp -a "$scratch/v$step" "$scratch/work"
    start=$(now)
    case $program in
      tolvu-5-T0) (cd "$scratch" && "$tolvu" -u -5 -T0 -q "$archive" work) ;;
      zpaq-m5) command -v zpaq > /dev/null || continue 2
               (cd "$scratch" && zpaq a "$archive" work -m5 > /dev/null 2>&1) ;;
    esac
    end=$(now)
    printf '| %s | version %d | %d | %.1f |\n' "$program" "$step" "$(stat -c%s "$archive")" \
      "$(echo "$end - $start" | bc)"
  done
  if [ "$program" = tolvu-5-T0 ]; then
    for step in 1 2 3; do
      rm -rf "$scratch/out"
      mkdir "$scratch/out"
      "$tolvu" -q -C "$scratch/out" --at=$step "$archive"
      diff -r "$scratch/v$step" "$scratch/out/work" > /dev/null || echo "version $step differs" >&2
    done
  fi
done
echo
echo "Tree: $files files, $tree_bytes bytes; each step changes 5 % of the files, removes 1 % and adds some."
