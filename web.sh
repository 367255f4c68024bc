#!/usr/bin/env bash
# Builds the show for the web into build/web/ (a static site: HTML, script, WebAssembly), then
# serves it on 127.0.0.1 and prints the address. Installs what is missing first (as root).
#   ./web.sh [--no-serve] [--port N]
#     --no-serve   only build
#     --port N     serve on port N (default 8000; 0 picks a free one)
set -euo pipefail
cd "$(dirname "$0")"
serve=1
port=8000
while [[ $# -gt 0 ]]; do
    case "$1" in
    --no-serve) serve=0 ;;
    --port) port=${2:?--port needs a number}; shift ;;
    --port=*) port=${1#--port=} ;;
    -h | --help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown option $1 (see ./web.sh --help)" >&2; exit 2 ;;
    esac
    shift
done

[[ $port =~ ^[0-9]+$ ]] && ((10#$port <= 65535)) ||
    { echo "web.sh: --port takes a number from 0 to 65535 (0: any free one), not '$port'" >&2; exit 2; }

scripts/install-deps.sh
# emscripten's optimiser needs Debian's JavaScript modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web-build -j"$(nproc)"

site=build/web
rm -rf "$site"
mkdir -p "$site"
cp build/web-build/web/{index.html,page.js,recorder.js,sharp.js,slides.js,webm.js,style.css,capture-worklet.js,sw.js,manifest.webmanifest,icon.svg,sndshow.mjs,sndshow.wasm} "$site"/
echo "Built $(web/site_size.py "$site")" >&2

if [[ $serve -eq 1 ]]; then
    echo "Serving the show; open the address below (index.html?demo starts the demo at once). Ctrl+C stops." >&2
    exec web/serve.py "$site" "$port"
fi
