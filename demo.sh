#!/usr/bin/env bash
# Builds sndshow and runs the show on its demo beat and its own demo pictures: in a window where
# there is a display, with the default input (a microphone, say) mixed in, so that claps count
# too; otherwise headless into a folder of PNG frames. Extra arguments go to sndshow.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
sndshow=$PWD/build/host/sndshow

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "The demo show, in a window: it plays its beat and listens to your default input too, so clap along; hold Esc to end it." >&2
    exec "$sndshow" --demo --device default "$@"
fi

frames=$PWD/build/demo-frames
rm -rf "$frames"
echo "No display here: rendering the demo show headless." >&2
"$sndshow" --headless --demo --frames "$frames" --screenshot "$frames/last.png" "$@"
echo "The demo show is in $frames: one PNG per frame, 70 a second of show time." >&2
