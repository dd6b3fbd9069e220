#!/bin/sh
# Makes the small JPEG fixtures of tests/fixtures/jpeg from a seeded plasma
# image. Needs cjpeg (libjpeg-turbo-progs) and ImageMagick's convert:
#   apt-get install -y libjpeg-turbo-progs imagemagick
# The results are committed; rerun only to change them on purpose.
set -eu
out=${1:-$(dirname "$0")/../tests/fixtures/jpeg}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 64x64 -seed 7 plasma:fractal -depth 8 "$work/photo64.ppm"
convert "$work/photo64.ppm" -crop 16x16+8+24 +repage "$work/photo16.ppm"
convert "$work/photo64.ppm" -crop 48x32+0+16 +repage "$work/photo48x32.ppm"
convert "$work/photo64.ppm" -crop 32x32+16+16 +repage "$work/photo32.ppm"

# 16x16 grayscale, the standard tables of the JPEG standard.
cjpeg -grayscale -quality 75 -baseline "$work/photo16.ppm" > "$out/gray16.jpg"
# 48x32 colour, 4:2:0, a restart marker after every MCU, optimised tables.
cjpeg -quality 80 -sample 2x2,1x1,1x1 -restart 1B -optimize "$work/photo48x32.ppm" > "$out/color420_rst.jpg"
# 64x64 colour, 4:2:0, standard tables: the fuzzing seed.
cjpeg -quality 85 "$work/photo64.ppm" > "$out/color64.jpg"
# Not baseline: progressive and arithmetic-coded.
cjpeg -quality 80 -progressive "$work/photo32.ppm" > "$out/progressive.jpg"
cjpeg -quality 80 -arithmetic "$work/photo32.ppm" > "$out/arithmetic.jpg"

ls -l "$out"
