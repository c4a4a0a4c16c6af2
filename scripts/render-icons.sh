#!/usr/bin/env bash
# Renders the icon sources resources/images/src/*.svg to 32x32 PNGs in
# resources/images/ (needs rsvg-convert from librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/images"
for svg in src/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 32 -h 32 -f png -o "$name.png" "$svg"
done
