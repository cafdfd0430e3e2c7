#!/usr/bin/env bash
# Renders the PNG sizes of the scalable icon (librsvg2-bin). Run it again after
# changing the SVG and commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" scalable/apps/org.quillvane.Quillvane.svg \
    -o "${size}x${size}/apps/org.quillvane.Quillvane.png"
done
