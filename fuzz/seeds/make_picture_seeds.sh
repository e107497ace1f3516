#!/usr/bin/env bash
# Writes the picture fuzzer's seeds into fuzz/seeds/picture/: small 128x128 PNG files, one
# for each colour type and depth the decoder converts, drawn with ImageMagick.
set -euo pipefail
mkdir -p "$(dirname "$0")/picture" && cd "$(dirname "$0")/picture"

gradient=(-size 128x128 gradient:navy-orange)
picture() {  # picture NAME DEPTH COLOUR-TYPE [more ImageMagick options]
  local name=$1 depth=$2 type=$3
  shift 3
  /usr/bin/convert "${gradient[@]}" "$@" -strip -define png:bit-depth="$depth" \
    -define png:color-type="$type" "png:$name.png"
}
# ImageMagick writes a transparency chunk only through its own 8-bit palette format.
palette_with_transparency() {
  /usr/bin/convert "${gradient[@]}" -alpha set -channel A -fx "i<40?0:1" +channel -colors 40 \
    -strip "png8:$1.png"
}

picture grey1 1 0 -colorspace Gray -threshold 50%
picture grey8 8 0 -colorspace Gray
picture rgb8 8 2
picture rgb16 16 2
picture palette4 4 3 -colors 12
palette_with_transparency palette8-trns
picture grey-alpha8 8 4 -colorspace Gray -alpha set -channel A -fx "i/w" +channel
picture rgba8 8 6 -alpha set -channel A -fx "j/h" +channel
picture rgb8-interlaced 8 2 -interlace PNG
