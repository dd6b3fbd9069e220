#!/usr/bin/env bash
# The deflate model's recipe cost per producer: each file given is deflated
# by python3's zlib (levels 1, 6, 9), GNU gzip (-6, -9), pigz -6, 7zz
# (gzip, -mx9), zopfli and libdeflate-gzip (-6, -12), and bench/deflate_bench
# (cmake -DTOLVU_BENCH=ON) takes every stream apart and prints the recipe's
# size as a share of the data and of the stream.
#
#   bench/deflate.sh build-bench/deflate_bench ../shared/corpus/calgary/book1 ...
set -euo pipefail
bench=$(readlink -f "$1")
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for file in "$@"; do
  name=$(basename "$file")
  python3 - "$file" "$scratch/$name" <<'PY'
import sys, zlib
data = open(sys.argv[1], "rb").read()
for level in (1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8)
    open(f"{sys.argv[2]}-zlib-{level}.deflate", "wb").write(c.compress(data) + c.flush())
PY
  for level in 6 9; do gzip -n -$level -c "$file" > "$scratch/$name-gzip-$level.gz"; done
  pigz -n -6 -c "$file" > "$scratch/$name-pigz-6.gz"
  (cd "$(dirname "$file")" && 7zz a -tgzip -mx9 -bso0 -bsp0 "$scratch/$name-7zz-9.gz" "$name")
  zopfli -c "$file" > "$scratch/$name-zopfli.gz"
  for level in 6 12; do libdeflate-gzip -n -$level -c "$file" > "$scratch/$name-libdeflate-$level.gz"; done
done
"$bench" "$scratch"/*
