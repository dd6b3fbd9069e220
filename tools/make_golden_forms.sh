#!/usr/bin/env bash
# Regenerates tests/golden/forms/: an archive of each form the segmented
# archive took beyond plain segments, and MANIFEST.csv with what each (and
# each version) extracts to and the arguments it was written with:
#   recompressed  deflate streams held by their data (gzip, zlib, ZIP)
#   copies        a file twice, and a file sharing a run of another's bytes
#   tree          a link, an empty directory, a FIFO, a hard link, a sticky
#                 directory, on one thread (made segmented by the tree)
#   one-stream    a one-stream version 1 and a version 2 added by -u
#   segmented     a segmented version 1 with a link and an empty directory,
#                 and a version 2 added by -u
#   updated       three versions made by -u, the last two holding only what
#                 they added (a directory moved, files added and changed)
#   catalogued    the catalogued form: copies, shared runs, a link, an empty
#                 directory, a FIFO, a hard link, a sticky directory, on two
#                 threads
#   catalogued-updated  three catalogued versions made by -u
# (the others of the indexed form, written before catalogs or with
# --indexed).
# The archives of one version are compressed back by the test, byte for
# byte, from what they extract to. A version records when it was written, so
# the versioned ones are pinned by their digests (SHA256SUMS) alone.
#   tools/make_golden_forms.sh build/tolvu
#   ONLY=catalogued tools/make_golden_forms.sh build/tolvu   # adds those two alone
# Regenerate them only for a deliberate format change, and let the diff show
# it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$root/tests/golden/forms
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/tools/sample_inputs.py" "$scratch/in" >/dev/null
# A copy of the program with no dictionaries beside it, as the test runs it.
mkdir "$scratch/bin"
cp "$tolvu" "$scratch/bin/tolvu"
tolvu=$scratch/bin/tolvu
# 120 KB of words in no order deflate finds again: streams that pay for
# their recompression, and more chunks than one.
python3 - "$scratch/in/text.txt" "$scratch/in/words.txt" <<'PY'
import random, sys
words = open(sys.argv[1], "rb").read().split()
pick = random.Random(2026)
out = bytearray()
while len(out) < 120000:
    out += words[pick.randrange(len(words))] + (b"\n" if pick.randrange(12) == 0 else b" ")
open(sys.argv[2], "wb").write(bytes(out[:120000]))
PY

# Fixed modes and times, so that only the versions' own times vary.
fix() {
  find "$1/tree" -type f -exec chmod 644 {} +
  find "$1/tree" -type d ! -name 'sticky*' -exec chmod 755 {} +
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
# NAME:l:TARGET, NAME:d, NAME:p (a FIFO).
entries() {
  python3 - "$1" <<'PY'
import hashlib, os, stat, sys
base = sys.argv[1]
out = []
for top, dirs, files in os.walk(os.path.join(base, "tree")):
    for name in sorted(dirs + files):
        path = os.path.join(top, name)
        rel = os.path.relpath(path, base)
        if os.path.islink(path):
            out.append(f"{rel}:l:{os.readlink(path)}")
        elif stat.S_ISFIFO(os.lstat(path).st_mode):
            out.append(f"{rel}:p")
        elif os.path.isdir(path):
            out.append(f"{rel}:d")
        else:
            data = open(path, "rb").read()
            out.append(f"{rel}:f:{len(data)}:{hashlib.sha256(data).hexdigest()}")
out.append("tree:d")
print(" ".join(sorted(set(out))))
PY
}

manifest=$out/MANIFEST.csv
once() {
  (cd "$work" && "$tolvu" -q $2 "$out/$1.tlv" tree)
  echo "$1.tlv,-,$2,$(entries "$work")" >> "$manifest"
}
catalogued_forms() {
  work=$scratch/catalogued
  first_tree "$work"
  cp "$work/tree/sub/long.txt" "$work/tree/same.txt"
  { head -c 3000 "$scratch/in/plain.bin"; cat "$scratch/in/words.txt"; } > "$work/tree/runs.bin"
  cp "$scratch/in/words.txt" "$work/tree/words.txt"
  ln -s sub/long.txt "$work/tree/link"
  ln "$work/tree/text.txt" "$work/tree/hard.txt"
  mkdir "$work/tree/empty" "$work/tree/sticky"
  mkfifo "$work/tree/fifo"
  fix "$work"
  chmod 1777 "$work/tree/sticky"
  find "$work/tree" -exec touch -h -d '2026-01-01 00:00:00 UTC' {} +
  once catalogued "-1 -T2 --no-same-owner"

  work=$scratch/catalogued-updated
  first_tree "$work"
  ln -s text.txt "$work/tree/first-link"
  fix "$work"
  (cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/catalogued-updated.tlv" tree)
  echo "catalogued-updated.tlv,1,,$(entries "$work")" >> "$manifest"
  second_tree "$work"
  mv "$work/tree/sub" "$work/tree/moved"
  fix "$work"
  (cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/catalogued-updated.tlv" tree)
  echo "catalogued-updated.tlv,2,,$(entries "$work")" >> "$manifest"
  rm "$work/tree/first-link" "$work/tree/text.txt"
  cp "$scratch/in/mz.exe" "$work/tree/mz.exe"
  echo "and one more" >> "$work/tree/new.txt"
  fix "$work"
  (cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/catalogued-updated.tlv" tree)
  echo "catalogued-updated.tlv,3,,$(entries "$work")" >> "$manifest"
}
if [ "${ONLY:-}" = catalogued ]; then
  rm -f "$out"/catalogued*.tlv
  sed -i '/^catalogued/d' "$manifest"
  catalogued_forms
  (cd "$out" && sha256sum ./*.tlv | sed 's| \./| |' > SHA256SUMS)
  exit 0
fi
rm -rf "$out"
mkdir -p "$out"
{
  echo "# archive,version,arguments,entries"
  echo "# version: - for an archive of one version, which the test compresses back with the arguments (and tree)"
  echo "# entries: NAME:f:SIZE:SHA256, NAME:l:TARGET, NAME:d, NAME:p (a FIFO); what that version extracts to"
  echo "# regenerate with tools/make_golden_forms.sh; read by tests/golden/golden_forms_test.cpp"
} > "$manifest"

# once <name> <arguments>: an archive of one version of $work/tree (above).

work=$scratch/recompressed
mkdir -p "$work/tree"
python3 - "$scratch/in/words.txt" "$work/tree" <<'PY'
import gzip, io, sys, zipfile, zlib
text = open(sys.argv[1], "rb").read()[:40000]
out = sys.argv[2]
open(f"{out}/text.gz", "wb").write(gzip.compress(text, 9, mtime=0))
open(f"{out}/text.zlib", "wb").write(zlib.compress(text[::-1], 6))
data = io.BytesIO()
with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
    for name, body in (("a.txt", text), ("b.txt", text[1000:] + text[:1000])):
        info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, body)
open(f"{out}/two.zip", "wb").write(data.getvalue())
PY
fix "$work"
once recompressed "-2 -T2 --no-same-owner --indexed"

work=$scratch/copies
first_tree "$work"
cp "$work/tree/sub/long.txt" "$work/tree/same.txt"
cp "$scratch/in/words.txt" "$work/tree/words.txt"
# words.txt again after other bytes: its chunks but the first are shared.
{ head -c 3000 "$scratch/in/plain.bin"; cat "$scratch/in/words.txt"; cat "$scratch/in/elf"; } > "$work/tree/runs.bin"
fix "$work"
once copies "-1 -T2 --no-same-owner --indexed"

work=$scratch/tree
first_tree "$work"
ln -s sub/long.txt "$work/tree/link"
ln "$work/tree/text.txt" "$work/tree/hard.txt"
mkdir "$work/tree/empty" "$work/tree/sticky"
mkfifo "$work/tree/fifo"
fix "$work"
chmod 1777 "$work/tree/sticky"
find "$work/tree" -exec touch -h -d '2026-01-01 00:00:00 UTC' {} +
once tree "-1 --no-same-owner --indexed"

# one-stream: version 1 written as one stream, version 2 by -u.
work=$scratch/one-stream
first_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -1 --no-same-owner "$out/one-stream.tlv" tree)
echo "one-stream.tlv,1,,$(entries "$work")" >> "$manifest"
second_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/one-stream.tlv" tree)
echo "one-stream.tlv,2,,$(entries "$work")" >> "$manifest"

# segmented: version 1 on two threads with a link and an empty directory.
work=$scratch/segmented
first_tree "$work"
ln -s text.txt "$work/tree/first-link"
mkdir "$work/tree/first-empty"
fix "$work"
(cd "$work" && "$tolvu" -q -2 -T2 --no-same-owner --indexed "$out/segmented.tlv" tree)
echo "segmented.tlv,1,,$(entries "$work")" >> "$manifest"
second_tree "$work"
fix "$work"
(cd "$work" && "$tolvu" -q -u -2 -T2 --no-same-owner "$out/segmented.tlv" tree)
echo "segmented.tlv,2,,$(entries "$work")" >> "$manifest"

# updated: three versions, each added by -u (the first with a record of its
# own, so that the two after it hold only what they added).
work=$scratch/updated
first_tree "$work"
ln -s text.txt "$work/tree/first-link"
fix "$work"
(cd "$work" && "$tolvu" -q -u -1 --no-same-owner --indexed "$out/updated.tlv" tree)
echo "updated.tlv,1,,$(entries "$work")" >> "$manifest"
second_tree "$work"
mv "$work/tree/sub" "$work/tree/moved"
fix "$work"
(cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/updated.tlv" tree)
echo "updated.tlv,2,,$(entries "$work")" >> "$manifest"
rm "$work/tree/first-link"
cp "$scratch/in/mz.exe" "$work/tree/mz.exe"
echo "and one more" >> "$work/tree/new.txt"
fix "$work"
(cd "$work" && "$tolvu" -q -u -1 --no-same-owner "$out/updated.tlv" tree)
echo "updated.tlv,3,,$(entries "$work")" >> "$manifest"

catalogued_forms

# Pinned whole: a later build must read these very bytes.
(cd "$out" && sha256sum ./*.tlv | sed 's| \./| |' > SHA256SUMS)
echo "$(ls "$out"/*.tlv | wc -l) archives, $(du -sk "$out" | cut -f1) KB in $out"
