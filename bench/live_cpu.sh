#!/usr/bin/env bash
# CPU use and peak memory of a live show in a window at the default rate: under Xvfb, capturing
# the monitor of a PulseAudio null sink that plays a clap a second, so that the show goes
# through its pictures, its circles and its palette noise. Usage: bench/live_cpu.sh [BUILD]
# (SECONDS_MEASURED, default 40, after 3 s of settling; SILENT=1 plays nothing: the show holds
# its first pictures)
set -euo pipefail
bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
seconds=${SECONDS_MEASURED:-40}
source "$bench/live_env.sh"

work=$(mktemp -d)
cleanup() {
    [[ -n ${LIVE_SHOW_PID:-} ]] && live_end_show "$LIVE_SHOW_PID"
    [[ -n ${player:-} ]] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null || true
    live_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
# A clap a second: 4 ms of a loud square wave, then silence.
sox -q -n -r 48000 -c 1 -b 16 "$work/clap.wav" synth 0.004 square 250 vol 0.9 pad 0 0.996
sox -q "$work/clap.wav" "$work/claps.wav" repeat $((seconds + 20))
live_env_start

if [[ ${SILENT:-0} != 1 ]]; then
    timeout $((seconds + 60)) paplay --device=vsink "$work/claps.wav" &
    player=$!
fi
cd "$work/slides"
live_start_show $((seconds + 60)) "$work/out" "$work/err" "$build/host/sndshow"
live_window_of "$LIVE_SHOW_PID" >/dev/null
sleep 3

ticks=$(getconf CLK_TCK)
# User and system time of a process so far, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
now_ns() { date +%s%N; }

show_start=$(cpu_ticks "$LIVE_SHOW_PID")
xvfb_start=$(cpu_ticks "$LIVE_XVFB_SERVER_PID")
wall_start=$(now_ns)
previous=$show_start
per_second=()
for _ in $(seq "$seconds"); do
    sleep 1
    current=$(cpu_ticks "$LIVE_SHOW_PID")
    per_second+=($((current - previous)))
    previous=$current
done
wall_end=$(now_ns)
show_end=$(cpu_ticks "$LIVE_SHOW_PID")
xvfb_end=$(cpu_ticks "$LIVE_XVFB_SERVER_PID")
peak_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$LIVE_SHOW_PID/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$LIVE_SHOW_PID/status")

awk -v used=$((show_end - show_start)) -v x=$((xvfb_end - xvfb_start)) -v ticks="$ticks" \
    -v what="$([[ ${SILENT:-0} == 1 ]] && echo silence || echo "a clap a second")" -v ns=$((wall_end - wall_start)) -v peak="$peak_kb" -v threads="$threads" -v n="$seconds" 'BEGIN {
    wall = ns / 1e9
    printf "Live show in a window, %d s at the default rate, %s from a null sink'"'"'s monitor:\n", n, what
    printf "  sndshow: %.1f %% of one core on average (%d threads); peak memory %.1f MB\n", 100 * used / ticks / wall, threads, peak / 1024
    printf "  Xvfb, drawing what it is shown: %.1f %% of one core\n", 100 * x / ticks / wall
}'
printf '  sndshow each second (%% of one core, at %d ticks a second):' "$ticks"
for t in "${per_second[@]}"; do printf ' %d' $((t * 100 / ticks)); done
echo
