#!/bin/sh
# Archives the bundled samples at the default level, extracts them into a
# scratch directory and compares them with the originals.
set -e
tolvu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
samples=$(cd "$(dirname "$0")/../samples" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$samples"
names=$(ls)
echo "== compress (level 4)"
"$tolvu" "$scratch/samples.tlv" $names
echo
echo "== test every file against its checksum"
"$tolvu" -t "$scratch/samples.tlv"
echo
echo "== extract into a scratch directory"
mkdir "$scratch/out"
cd "$scratch/out"
"$tolvu" "$scratch/samples.tlv"
echo
echo "== compare with the originals"
for f in $names; do
  cmp "$samples/$f" "$scratch/out/$f"
done
total=0
for f in $names; do total=$((total + $(wc -c < "$samples/$f"))); done
echo "all $(echo $names | wc -w) files identical: $total bytes -> $(wc -c < "$scratch/samples.tlv") bytes"
