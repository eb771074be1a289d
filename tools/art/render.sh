#!/bin/sh
# Renders the overlay picture and the application icons from their SVG
# sources and writes the PNG, ICO and ICNS files that are committed. Run it
# after changing avatar.svg or host/icons/icon.svg; the build does not run it.
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick, optipng and png2icns
# (icnsutils).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
icons=$root/host/icons
# The ImageMagick program itself, not whatever else is named convert on PATH.
convert=${CONVERT:-/usr/bin/convert}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- The overlay picture ----------------------------------------------------
# The page shows it round, and the window behind it is translucent, so every
# pixel whose centre lies outside the inscribed circle must be fully
# transparent. The mask's soft edge therefore lies inside the circle only:
# alpha falls from 1 to 0 over the last pixel before radius 160.
rsvg-convert -w 320 -h 320 "$here/avatar.svg" -o "$tmp/avatar-square.png"
"$convert" -size 320x320 xc:black -colorspace Gray \
  -fx 'max(0, min(1, 160 - hypot(i + 0.5 - 160, j + 0.5 - 160)))' \
  "$tmp/mask.png"
# Fewer distinct colours compress better. Only the colours are reduced: the
# alpha comes from the mask untouched, and transparent pixels are made black
# so that they cost next to nothing. The file stays 8-bit RGBA.
"$convert" "$tmp/avatar-square.png" -alpha off +dither -colors 255 \
  "$tmp/avatar-colours.png"
"$convert" "$tmp/avatar-colours.png" \
  \( "$tmp/avatar-square.png" -alpha extract "$tmp/mask.png" -compose Multiply -composite \) \
  -alpha off -compose CopyOpacity -composite \
  -background black -alpha background -depth 8 "PNG32:$root/src/avatar-round.png"
optipng -quiet -o7 -nc -nb -strip all "$root/src/avatar-round.png"

# --- The application icons --------------------------------------------------
for size in 16 32 48 64 128 256 512; do
  rsvg-convert -w $size -h $size "$icons/icon.svg" -o "$tmp/icon-$size.png"
done
# Kept as 8-bit RGBA: the build decodes 32x32.png into raw RGBA pixels.
for pair in 32:32x32 128:128x128 256:128x128@2x; do
  size=${pair%%:*}
  name=${pair#*:}
  "$convert" "$tmp/icon-$size.png" -depth 8 "PNG32:$icons/$name.png"
  optipng -quiet -o7 -nc -nb -strip all "$icons/$name.png"
done

"$convert" "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" \
  "$tmp/icon-64.png" "$tmp/icon-128.png" "$tmp/icon-256.png" "$icons/icon.ico"
png2icns "$icons/icon.icns" "$tmp/icon-16.png" "$tmp/icon-32.png" \
  "$tmp/icon-128.png" "$tmp/icon-256.png" "$tmp/icon-512.png" >/dev/null
