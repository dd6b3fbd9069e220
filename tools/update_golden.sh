#!/bin/sh
# Rewrites tests/golden/golden.csv from the current build: every bundled
# sample alone at levels 1, 4 and 8, and all of them together at level 4.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(readlink -f "${1:-$top/build/tolvu}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tolvu" "$scratch/tolvu"  # no dictionaries beside it: as in the test
out="$top/tests/golden/golden.csv"
samples=$(cd "$top/samples" && ls | tr '\n' ' ')
echo "# files,level,bytes,sha256 (regenerate with tools/update_golden.sh)" > "$out"
row() {
  level=$1
  shift
  rm -f "$scratch"/g.tlv
  (cd "$scratch" && for f in "$@"; do cp "$top/samples/$f" .; done && ./tolvu -"$level" g.tlv "$@" >/dev/null)
  echo "$*,$level,$(stat -c%s "$scratch/g.tlv"),$(sha256sum "$scratch/g.tlv" | cut -d' ' -f1)" >> "$out"
}
for f in $samples; do
  for level in 1 4 8; do row "$level" "$f"; done
done
row 4 $samples
cat "$out"
