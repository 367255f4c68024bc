#!/usr/bin/env bash
# Figures for the show on a desktop, under Xvfb with capture from a PulseAudio null sink's
# monitor, at the default conversion rate:
#   - CPU use of the sndshow process (all its threads, in % of one core) over 10 s holding a
#     picture in silence, and over 10 s of circles (a new frame every 1/70 s);
#   - the delay from a clap's first loud frame being captured by the sound server to the first
#     frame of the next picture in the window, from the machine's own trace (live_latency.awk).
# Usage: bench/live_bench.sh [SNDSHOW]   (default build/host/sndshow)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sndshow=$(realpath "${1:-$root/build/host/sndshow}")
live_time_limit=300
source "$root/tests/live/live_env.sh"
trap stop_all EXIT
start_display
start_sound_server
make_slides "$live_work/slides"
make_clap "$live_work/clap.wav"
ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() {  # user + system time of a process, in clock ticks
    awk '{print $14 + $15}' "/proc/$1/stat"
}
cpu_percent() {  # cpu_percent PID SECONDS
    local before after
    before=$(cpu_ticks "$1")
    sleep "$2"
    after=$(cpu_ticks "$1")
    awk -v t=$((after - before)) -v s="$2" -v hz="$ticks_per_second" 'BEGIN {printf "%.1f", 100 * t / hz / s}'
}
run_show() {  # run_show TRACE: starts the show, sets $show
    (cd "$live_work/slides" && exec timeout -s INT 120 "$sndshow" --trace "$1" >/dev/null 2>"$live_work/err") &
    show=$!
    live_pids+=("$show")
    wait_for 10 window_exists || { echo "no window" >&2; cat "$live_work/err" >&2; exit 1; }
    show_process=$(pgrep -P "$show" -x sndshow)  # under timeout
}
end_show() {
    xdotool key Escape
    wait "$show" || true
}

echo "sndshow live figures ($(nproc) cores, $(SDL_AUDIO_INCLUDE_MONITORS=1 "$sndshow" --list-devices | sed -n 2p | sed 's/^ *//'))"
run_show "$live_work/cpu.trace"
sleep 3
echo "CPU, holding a picture in silence: $(cpu_percent "$show_process" 10) % of one core"
for clap in 1 2 3 4 5 6 7 8 9; do  # pictures 2 to 9, then the circles
    paplay "$live_work/clap.wav"
    sleep 0.2
done
sleep 1
echo "CPU, drawing circles: $(cpu_percent "$show_process" 10) % of one core"
end_show

for run in 1 2 3; do
    run_show "$live_work/latency-$run.trace"
    sleep 2.5
    for clap in 1 2 3 4 5 6 7 8; do
        paplay "$live_work/clap.wav"
        sleep 0.15
    done
    end_show
done
awk -f "$root/bench/live_latency.awk" "$live_work"/latency-*.trace | tail -n1
