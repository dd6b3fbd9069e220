#!/usr/bin/env bash
# Regenerates tests/golden/versions/: archives that grew by -u, each of two
# versions, and MANIFEST.csv with what every version extracts to. One begins
# as a single stream (a plain tree), one as a segmented archive with a link
# and an empty directory; the second version of each appends to a file,
# deletes one, adds one, a link and an empty directory.
#   tools/make_golden_versions.sh build/tolvu
# A version records when it was written, so these bytes are made once and
# then kept: regenerate them only for a deliberate format change, and let the
# diff show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$root/tests/golden/versions
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/tools/sample_inputs.py" "$scratch/in" >/dev/null

# Fixed modes and times, so that only the versions' own times vary.
fix() {
  find "$1/tree" -type f -exec chmod 644 {} +
  find "$1/tree" -type d -exec chmod 755 {} +
  find "$1/tree" -exec touch -h -d '2026-01-01 00:00:00 UTC' {} +
}
first_tree() {
  mkdir -p "$1/tree/sub"
  cp "$scratch/in/text.txt" "$scratch/in/plain.bin" "$1/tree/"
  cp "$scratch/in/elf" "$1/tree/sub/"
  # Long enough to be cut into chunks that the next version shares.
  for _ in 1 2 3 4 5 6; do cat "$scratch/in/text.txt"; done > "$1/tree/sub/long.txt"
}
second_tree() {
  echo "a line added in version 2" >> "$1/tree/sub/long.txt"
  rm "$1/tree/plain.bin"
  cp "$scratch/in/binary-text.txt" "$1/tree/new.txt"
  ln -s sub/long.txt "$1/tree/link"
  mkdir "$1/tree/empty"
}
# What a version holds, as the manifest's entries: NAME:f:SIZE:SHA256,
# NAME:l:TARGET, NAME:d.
entries() {
  python3 - "$1" <<'PY'
import hashlib, os, sys
base = sys.argv[1]
out = []
for top, dirs, files in os.walk(os.path.join(base, "tree")):
    for name in sorted(dirs + files):
        path = os.path.join(top, name)
        rel = os.path.relpath(path, base)
        if os.path.islink(path):
            out.append(f"{rel}:l:{os.readlink(path)}")
        elif os.path.isdir(path):
            out.append(f"{rel}:d")
        else:
            data = open(path, "rb").read()
            out.append(f"{rel}:f:{len(data)}:{hashlib.sha256(data).hexdigest()}")
out.append("tree:d")
print(" ".join(sorted(set(out))))
PY
}

rm -rf "$out"
mkdir -p "$out"
manifest=$out/MANIFEST.csv
{
  echo "# archive,version,entries (NAME:f:SIZE:SHA256, NAME:l:TARGET, NAME:d; what that version extracts to)"
  echo "# regenerate with tools/make_golden_versions.sh; read by tests/golden/golden_versions_test.cpp"
} > "$manifest"

# one-stream: version 1 written as one stream, version 2 by -u.
work=$scratch/one-stream
first_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -1 --no-same-owner "$out/one-stream.tlv" tree)
echo "one-stream.tlv,1,$(entries "$work")" >> "$manifest"
second_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/one-stream.tlv" tree)
echo "one-stream.tlv,2,$(entries "$work")" >> "$manifest"

# segmented: version 1 on two threads with a link and an empty directory.
work=$scratch/segmented
first_tree "$work"
ln -s text.txt "$work/tree/first-link"
mkdir "$work/tree/first-empty"
fix "$work"
(cd "$work" && "$tolvu" -q -2 -T2 --no-same-owner "$out/segmented.tlv" tree)
echo "segmented.tlv,1,$(entries "$work")" >> "$manifest"
second_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -u -2 -T2 --no-same-owner "$out/segmented.tlv" tree)
echo "segmented.tlv,2,$(entries "$work")" >> "$manifest"

# Pinned whole: a later build must read these very bytes.
(cd "$out" && sha256sum one-stream.tlv segmented.tlv > SHA256SUMS)
echo "$(ls "$out"/*.tlv | wc -l) archives, $(du -sk "$out" | cut -f1) KB in $out"
