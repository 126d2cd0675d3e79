#!/usr/bin/env bash
# Renders the application icon's PNG sizes from io.karvo.Velmora.svg. The PNGs
# are committed, so that a build needs no SVG renderer; after a change to the
# SVG run this again (it needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "${size}x${size}/io.karvo.Velmora.png" io.karvo.Velmora.svg
done
