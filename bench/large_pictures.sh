#!/usr/bin/env bash
# Time and peak memory of sndshow-slides on the largest pictures it takes: a panorama, a square
# scan and pictures of 32,000 x 7,800 (250 megapixels) as PNG and JPEG, each the median of three
# runs. The pictures are a photograph scaled up (a Debian wallpaper where one is installed, or
# PHOTO=FILE), else smooth noise.
# Usage: bench/large_pictures.sh [BUILD]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
slides="$build/tools/sndshow-slides"
[[ -x $slides ]] || { echo "no $slides: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${PHOTO:-/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg}
if [[ ! -f $photo ]]; then
    photo="$work/noise.v"
    vips gaussnoise "$work/raw.v" 2000 1500 --sigma 80 --mean 128
    vips gaussblur "$work/raw.v" "$photo" 6
fi
width=$(vipsheader -f width "$photo")
height=$(vipsheader -f height "$photo")

# make NAME WIDTH HEIGHT: the photograph stretched to that size.
make() {
    vips resize "$photo" "$work/$1" "$(awk "BEGIN { print $2 / $width }")" --vscale "$(awk "BEGIN { print $3 / $height }")"
}
make panorama.png 17000 2000
make square.png 12000 12000
make largest.png 32000 7800
make largest.jpg[Q=90] 32000 7800

echo "Source: $photo; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-32s %10s %8s %12s\n' picture "file MB" seconds "peak MB"
for picture in panorama.png square.png largest.png largest.jpg; do
    for fit in crop pad; do
        runs=()
        for _ in 1 2 3; do
            rm -rf "$work/out"
            args=("$work/$picture" -o "$work/out")
            [[ $fit == pad ]] && args=(--pad "${args[@]}")
            runs+=("$(/usr/bin/time -f '%e %M' "$slides" "${args[@]}" 2>&1 >/dev/null | tail -1)")
        done
        median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
        peak=$(printf '%s\n' "${runs[@]}" | awk '{ if ($2 > m) m = $2 } END { print m }')
        size=$(vipsheader -f width "$work/$picture")x$(vipsheader -f height "$work/$picture")
        printf '%-32s %10.0f %8s %12.0f\n' "$picture $size $fit" "$(($(stat -c %s "$work/$picture") / 1000000))" \
            "${median%% *}" "$((peak / 1024))"
    done
done
