#!/usr/bin/env bash
# Builds sndshow and runs the show on its demo beat and demo pictures: in a window where there is
# a display, otherwise headless into a folder of PNG frames. Extra arguments go to sndshow.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

slides=$PWD/build/demo-slides
build/tools/sndshow-demo-slides "$slides"
sndshow=$PWD/build/host/sndshow
cd "$slides"

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "The demo show, in a window: clap along, or hold Esc to end it." >&2
    exec "$sndshow" --demo "$@"
fi

frames=$PWD/../demo-frames
rm -rf "$frames"
echo "No display here: rendering the demo show headless." >&2
"$sndshow" --headless --demo --frames "$frames" --screenshot "$frames/last.png" "$@"
echo "The demo show is in $(cd "$frames" && pwd): one PNG per frame, 70 a second of show time." >&2
