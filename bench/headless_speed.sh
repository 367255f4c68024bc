#!/usr/bin/env bash
# Headless speed: seconds of show time per second of wall time, at the default rate, on the
# demo beat and the demo pictures, without and with --frames, and the program's start-up.
# Usage: bench/headless_speed.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${RUNS:-7}
sndshow=$build/host/sndshow

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
cd "$work/slides"

# Wall time of one run in seconds; the command's output goes to $work/out and $work/err.
wall() {
    local start end
    start=$(date +%s%N)
    timeout 300 "$@" >"$work/out" 2>"$work/err"
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The show time of a run: the frames it wrote, 70 a second. The demo beat lasts a minute, and
# the show ends at its end.
rm -rf "$work/frames"
"$sndshow" --headless --demo --clock 0 --frames "$work/frames" >/dev/null 2>"$work/err"
frames=$(sed -n 's/^sndshow: wrote \([0-9]*\) frames.*/\1/p' "$work/err")
show_seconds=$(awk -v f="$frames" 'BEGIN { printf "%.2f", f / 70 }')
frames_bytes=$(du -sb "$work/frames" | cut -f1)

report() {
    local what=$1 times=$2 seconds
    seconds=$(echo "$times" | median)
    printf '%-44s %8.3f s wall (median of %d)  %7.0f x real time\n' "$what" "$seconds" "$runs" \
        "$(awk -v show="$show_seconds" -v wall="$seconds" 'BEGIN { print show / wall }')"
}

echo "Headless speed: $show_seconds s of show ($frames frames) on the demo beat and pictures, rate 2000; load $(cut -d' ' -f1-3 /proc/loadavg)"
times=$(for _ in $(seq "$runs"); do wall "$sndshow" --version; done)
printf '%-44s %8.3f s wall (median of %d)\n' "start-up and exit: sndshow --version" "$(echo "$times" | median)" "$runs"
times=$(for _ in $(seq "$runs"); do wall "$sndshow" --headless --demo --clock 0; done)
report "sndshow --headless --demo" "$times"
times=$(for _ in $(seq "$runs"); do wall "$sndshow" --headless --demo --clock 0 --gain 0; done)
report "sndshow --headless --demo --gain 0" "$times"
times=$(for _ in $(seq "$runs"); do
    rm -rf "$work/frames"
    wall "$sndshow" --headless --demo --clock 0 --frames "$work/frames"
done)
report "sndshow --headless --demo --frames DIR" "$times"
times=$(for _ in $(seq "$runs"); do
    rm -rf "$work/frames"
    wall "$sndshow" --headless --demo --clock 0 --gain 0 --frames "$work/frames"
done)
report "sndshow --headless --demo --gain 0 --frames DIR" "$times"
if command -v taskset >/dev/null; then
    times=$(for _ in $(seq "$runs"); do
        rm -rf "$work/frames"
        wall taskset -c 0 "$sndshow" --headless --demo --clock 0 --frames "$work/frames"
    done)
    report "  the same on one processor (taskset -c 0)" "$times"
fi
# The automatic gain's own cost, apart from the show it makes: on a minute of quiet hiss neither
# gain brings a loud sound, so both runs are the same show (the slides, sampled throughout).
sox -n -r 44100 -c 1 -b 16 "$work/hiss.wav" synth 60 whitenoise vol 0.003
for gain in 0 auto; do
    times=$(for _ in $(seq "$runs"); do wall "$sndshow" --headless -i "$work/hiss.wav" --clock 0 --gain "$gain"; done)
    report "sndshow --headless -i hiss.wav --gain $gain" "$times"
done
awk -v n="$frames" -v b="$frames_bytes" 'BEGIN { printf "Frames: %d files, %.1f MB, %.1f KB each\n", n, b / 1e6, b / n / 1e3 }'
