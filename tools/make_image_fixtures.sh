#!/bin/sh
# Regenerates the small test images in tests/fixtures/images/ (or in the
# directory given as the first argument) from ImageMagick's built-in
# photograph "rose:". Needs the Debian package imagemagick; the TIFF files are
# put together here because ImageMagick and libtiff write the first directory
# after the pixels, and the image model only reads a directory at offset 8.
set -eu
out=${1:-$(dirname "$0")/../tests/fixtures/images}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Little-endian numbers as raw bytes.
byte() { printf "\\$(printf %03o "$(($1 & 255))")"; }
le16() { byte "$1"; byte "$(($1 >> 8))"; }
le32() { le16 "$(($1 & 65535))"; le16 "$(($1 >> 16 & 65535))"; }
# A directory entry: tag, type (3 short, 4 long), count, value.
entry() { le16 "$1"; le16 "$2"; le32 "$3"; le32 "$4"; }

# Uncompressed little-endian TIFF with its one directory at offset 8:
# tiff NAME WIDTH HEIGHT SAMPLES (1 gray, 3 RGB), pixels from $tmp/NAME.raw.
tiff() {
  name=$1 width=$2 height=$3 samples=$4
  if [ "$samples" = 3 ]; then entries=10 photometric=2; else entries=9 photometric=1; fi
  extra=$((8 + 2 + 12 * entries + 4))   # where the three bits-per-sample values go
  data=$((extra + 6))
  {
    printf 'II*\000'; le32 8
    le16 "$entries"
    entry 256 3 1 "$width"
    entry 257 3 1 "$height"
    if [ "$samples" = 3 ]; then entry 258 3 3 "$extra"; else entry 258 3 1 8; fi
    entry 259 3 1 1
    entry 262 3 1 "$photometric"
    entry 273 4 1 "$data"
    entry 277 3 1 "$samples"
    entry 278 3 1 "$height"
    entry 279 4 1 "$((width * height * samples))"
    if [ "$samples" = 3 ]; then entry 284 3 1 1; fi
    le32 0
    le16 8; le16 8; le16 8
    cat "$tmp/$name.raw"
  } > "$out/$name"
}

# 24-bit bitmaps with the plain 54-byte header: rows of 144 bytes, and of 39
# bytes padded to 40.
convert rose: -resize '48x32!' -type TrueColor BMP3:"$out/rose-48x32.bmp"
convert rose: -resize '13x9!' -type TrueColor BMP3:"$out/rose-13x9.bmp"

convert rose: -resize '40x24!' -depth 8 rgb:"$tmp/rose-40x24.tif.raw"
tiff rose-40x24.tif 40 24 3
convert rose: -resize '48x32!' -colorspace Gray -depth 8 gray:"$tmp/rose-gray-48x32.tif.raw"
tiff rose-gray-48x32.tif 48 32 1

# PGM as ImageMagick writes it, and one with a comment and mixed blanks.
convert rose: -resize '64x48!' -colorspace Gray -depth 8 pgm:"$out/rose-64x48.pgm"
convert rose: -resize '37x23!' -colorspace Gray -depth 8 gray:"$tmp/comment.raw"
{ printf 'P5 # rose, 37 by 23\n37\t23\r255 '; cat "$tmp/comment.raw"; } > "$out/rose-37x23-comment.pgm"
