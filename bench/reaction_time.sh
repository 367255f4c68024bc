#!/usr/bin/env bash
# Reaction time of a live show in a window: from a clap reaching the sound server to the first
# look at the window that finds its picture, over many claps. Under Xvfb, with PulseAudio's
# pipe source as the default input (bench/live_env.sh); each run takes the show through its
# pictures, one clap each, and each clap is placed at random between two of the show's frames.
# Usage: bench/reaction_time.sh [BUILD]   (RUNS runs of CLAPS claps; default 6 and 9)
set -euo pipefail
bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
runs=${RUNS:-6}
claps=${CLAPS:-9}
source "$bench/live_env.sh"

work=$(mktemp -d)
cleanup() {
    [[ -n ${LIVE_SHOW_PID:-} ]] && live_end_show "$LIVE_SHOW_PID"
    live_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
live_env_start
pactl set-default-source clapsource

trace_option=()
"$build/host/sndshow" --help | grep -q -- --trace && trace_option=(--trace)
# The probe claps every 0.3 to 0.4 s, faster than the automatic gain lets loud sounds through:
# the delay is measured at a fixed gain (a build from before the automatic gain has only that).
gain_option=()
"$build/host/sndshow" --help | grep -q -- 'DB|auto' && gain_option=(--gain 0)
for run in $(seq "$runs"); do
    cd "$work/slides"
    trace=()
    [[ ${#trace_option[@]} -gt 0 ]] && trace=(--trace "$work/trace$run.txt")
    live_start_show 120 "$work/out$run" "$work/err$run" "$build/host/sndshow" "${gain_option[@]}" "${trace[@]}"
    window=$(live_window_of "$LIVE_SHOW_PID")
    # The first capture blocks of an idle server come late: let the stream settle first.
    sleep 2.5
    timeout 120 "$build/bench/sndshow_reaction_probe" "$LIVE_FIFO" "$window" "$claps" "$LIVE_SHOW_PID" >"$work/probe$run" || true
    live_end_show "$LIVE_SHOW_PID"
    LIVE_SHOW_PID=
done

cat "$work"/probe* >"$work/all"
awk '$1 == "clap" { print $3 }' "$work/all" | sort -g >"$work/latencies"
count=$(wc -l <"$work/latencies")
missed=$(grep -c -v '^clap' "$work/all" || true)
echo "Reaction time over $count claps in $runs runs ($missed missed or unmeasured):"
# The 95th percentile by the nearest rank.
awk '{ v[NR] = $1 } END {
    if (NR == 0) exit
    rank = int(0.95 * NR); if (rank < 0.95 * NR) rank++
    p95 = v[rank]
    median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "  median %.1f ms, 95th percentile %.1f ms, fastest %.1f ms, slowest %.1f ms\n", median, p95, v[1], v[NR]
}' "$work/latencies"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
if ls "$work"/trace*.txt >/dev/null 2>&1; then
    for t in "$work"/trace*.txt; do awk -f "$bench/reaction_trace.awk" "$t"; done >"$work/parts"
    echo "Where the time goes, from the show's trace ($(wc -l <"$work/parts") claps; medians):"
    labels=("capture block in hand when the card converts the clap" "conversion to the frame with the new picture due"
        "that frame due to shown in the window" "conversion to shown in the window")
    for column in 1 2 3 4; do
        printf '  %-56s %6.2f ms\n' "${labels[column - 1]}" "$(cut -d' ' -f"$column" "$work/parts" | median)"
    done
fi
