#!/usr/bin/env bash
# Renders the icon sources resources/images/src/*.svg to 32x32 PNGs in
# resources/images/, and the application icon tweyn.svg to the hicolor
# theme's sizes in resources/images/hicolor/ (for installing); needs
# rsvg-convert from librsvg2-bin.
set -euo pipefail
cd "$(dirname "$0")/../resources/images"
for svg in src/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 32 -h 32 -f png -o "$name.png" "$svg"
done
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" -f png -o "hicolor/${size}x${size}/tweyn.png" src/tweyn.svg
done
