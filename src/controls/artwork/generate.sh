#!/bin/sh
# Draws the bitmaps and icons under resources/ with ImageMagick; rerun after changing a drawing.
set -eu
out=${1:-$(dirname "$0")/../../../resources}
font=DejaVu-Sans-Bold

# Device icon: a wall-plug adapter with its LED and Ethernet port, on white.
convert -size 24x24 xc:white \
  -fill '#5a5f66' -draw 'rectangle 9,0 10,3' -draw 'rectangle 13,0 14,3' \
  -fill '#e8ebef' -stroke '#5a5f66' -draw 'roundrectangle 4,3 19,22 3,3' \
  -stroke none -fill '#2a7fd4' -draw 'rectangle 6,6 17,8' \
  -fill '#20c040' -draw 'rectangle 7,11 8,12' \
  -fill '#f0a020' -draw 'rectangle 11,11 12,12' \
  -fill '#3a3f46' -draw 'rectangle 8,15 15,20' \
  -fill '#e8ebef' -draw 'rectangle 10,15 13,16' \
  -type TrueColor BMP3:"$out/device.bmp"

# Wordmark: a power-line wave and QUELVAN, on white (white is see-through on the pages).
# Points of two sine periods across 1.7 times the height, centred vertically.
wave() {
  awk -v h="$1" 'BEGIN { n = 48; for (i = 0; i <= n; i++) {
    x = 2 + i * (h * 1.7) / n; y = h / 2 - (h * 0.28) * sin(i * 4 * 3.14159265 / n);
    printf "%.1f,%.1f ", x, y } }'
}

wordmark() {
  w=$1 h=$2 pt=$3 file=$4
  convert -size "${w}x${h}" xc:white \
    -stroke '#f08c00' -strokewidth "$(( h / 10 + 1 ))" -fill none \
    -draw "fill-opacity 0 stroke-linejoin round polyline $(wave "$h")" \
    -stroke none -fill '#1546a0' -font "$font" -pointsize "$pt" -kerning 2 \
    -gravity West -annotate "+$((h * 2))+0" 'QUELVAN' \
    -type TrueColor BMP3:"$out/$file"
}
wordmark 220 29 22 wordmark.bmp
wordmark 150 20 15 wordmark_small.bmp

# Application icon: the adapter with a wave, on a transparent background.
icon() {
  s=$1 file=$2
  convert -size 64x64 xc:none \
    -fill '#1546a0' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill '#e8ebef' -draw 'roundrectangle 16,10 47,54 6,6' \
    -fill '#3a3f46' -draw 'rectangle 24,38 39,50' \
    -fill '#20c040' -draw 'circle 24,30 27,30' \
    -stroke '#f08c00' -strokewidth 4 -fill none \
    -draw 'bezier 18,20 26,12 30,28 38,20' -draw 'bezier 38,20 42,16 44,18 46,20' \
    -resize "${s}x${s}" PNG32:"$out/$file"
}
icon 32 zeph60_32.png
icon 64 zeph60_64.png
