#!/usr/bin/env bash
# Makes docs/pictures/automatic-gain.png: the mixer's automatic gain and the pictures it brought
# over the first 150 s of a real song (frozen-bubble-data's main theme), from a headless run of
# the show on the machine (the show-pace benchmark's timeline). Needs gnuplot.
# Usage: docs/make-gain-plot.sh [BUILD_DIR] [SONG]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
song=${2:-/usr/share/games/frozen-bubble/snd/frozen-mainzik-1p.ogg}
command -v gnuplot >/dev/null || { echo "make-gain-plot: needs gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/sndshow_show_pace" --timeline "$work/timeline" "$song"
# The moments the picture changed, and which picture came (-1: the circles or palette noise).
awk 'NR > 1 { if (NR > 2 && $3 != last) print $1, $3; last = $3 }' "$work/timeline" >"$work/changes"
gnuplot <<GNUPLOT
set terminal pngcairo size 960,400 font "DejaVu Sans,10" noenhanced
set output "docs/pictures/automatic-gain.png"
set title "sndshow --gain auto on $(basename "$song"): the mixer's gain, and each picture change"
set xlabel "show time (s)"
set ylabel "gain (dB)"
set y2label "picture shown"
set xrange [0:150]
set yrange [-20:30]
set y2range [-1.5:9.5]
set y2tics ("circles / noise" -1, 0, 3, 6, 9)
set ytics nomirror
set grid ytics
set key bottom right opaque
plot "$work/timeline" using 1:2 with lines lw 1.5 lc rgb "#1f77b4" title "gain", \
     "$work/changes" using 1:2 axes x1y2 with points pt 7 ps 0.5 lc rgb "#d62728" title "picture change"
GNUPLOT
echo "docs/pictures/automatic-gain.png"
