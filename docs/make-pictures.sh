#!/usr/bin/env bash
# Makes the README's pictures of the show's three phases: frames of the program's own headless
# run on the demo beat and demo pictures. The run is deterministic, so this gives the same files
# every time. Usage: docs/make-pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/sndshow-demo-slides" "$work/slides"
# At a fixed 0 dB, so that the frames chosen below stay in their phases whatever the automatic
# gain does.
(cd "$work/slides" && "$build/host/sndshow" --headless --demo --gain 0 --clock 0 --frames "$work/frames" >/dev/null 2>&1)
# Frame numbers at 70 a second: a picture, the circles, the palette noise.
cp "$work/frames/000250.png" docs/pictures/slides.png
cp "$work/frames/000635.png" docs/pictures/circles.png
cp "$work/frames/000860.png" docs/pictures/palette-noise.png
echo "docs/pictures: slides.png, circles.png, palette-noise.png"
