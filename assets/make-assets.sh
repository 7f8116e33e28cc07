#!/bin/sh
# Draws the window icon and the button glyphs with ImageMagick. The pictures are kept in the repo:
# the PNGs are compiled in as Qt resources, the 16-colour icon and the BMP strips (magenta where
# the glyph is transparent) as Windows resources. Run this again only to change the pictures.
# Each glyph strip is two 16 x 16 pictures side by side: normal, then disabled.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The window icon: a disc with an upward arrow (new firmware going into the drive).
convert -size 32x32 xc:none \
  -fill '#d8dce4' -stroke '#4a5060' -strokewidth 1 -draw 'circle 16,16 16,2' \
  -fill '#b8c0d0' -stroke none -draw 'circle 16,16 16,8' \
  -fill '#ffffff' -stroke '#4a5060' -draw 'circle 16,16 16,13' \
  -fill '#1f5fbf' -stroke '#0d2f66' -strokewidth 1 \
  -draw 'polygon 16,3 25,13 20,13 20,20 12,20 12,13 7,13' \
  -depth 8 -define png:color-type=6 omraflash.png

# Open: a yellow folder.
convert -size 16x16 xc:none \
  -fill '#e0b030' -stroke '#7a5a10' -strokewidth 1 -draw 'polygon 1,4 6,4 7,5 14,5 14,13 1,13' \
  -fill '#f8d860' -draw 'polygon 2,7 15,7 13,13 1,13' "$tmp/open.png"

# Start: a green arrow into the drive.
convert -size 16x16 xc:none \
  -fill '#2fa84f' -stroke '#145a26' -strokewidth 1 -draw 'polygon 3,2 13,8 3,14' "$tmp/start.png"

# Exit: a door with a red cross.
convert -size 16x16 xc:none \
  -fill '#a0703a' -stroke '#5a3a15' -strokewidth 1 -draw 'rectangle 2,1 9,14' \
  -stroke '#c81e1e' -strokewidth 2 -draw 'line 9,6 14,11' -draw 'line 14,6 9,11' "$tmp/exit.png"

for name in open start exit; do
  convert "$tmp/$name.png" -channel RGB -colorspace Gray -fill '#c0c0c0' -colorize 45% \
    "$tmp/$name-disabled.png"
  convert "$tmp/$name.png" "$tmp/$name-disabled.png" +append +repage -depth 8 -define png:color-type=6 \
    "glyph-$name.png"
done

# The Windows resources: a 32 x 32, 16-colour icon and 24-bit strips keyed on magenta.
convert omraflash.png -channel A -threshold 50% +channel -colors 16 -type PaletteAlpha omraflash.ico
for name in open start exit; do
  convert "glyph-$name.png" -channel A -threshold 50% +channel -background '#ff00ff' \
    -alpha remove -alpha off -type TrueColor "BMP3:glyph-$name.bmp"
done
