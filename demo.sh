#!/usr/bin/env bash
# Builds sndshow and runs the show on its demo beat and demo pictures.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

slides=build/demo-slides
build/tools/sndshow-demo-slides "$slides"
frames=$PWD/build/demo-frames
rm -rf "$frames"
cd "$slides"
../host/sndshow --headless --demo --frames "$frames" --screenshot "$frames/last.png" "$@"
echo "The demo show is in $frames: one PNG per frame, 70 a second."
