#!/usr/bin/env bash
# Reaction time of a live show in a window: from a clap played into the sound server to the
# first look at the window that finds its picture changed, and to the last change of its paint,
# over many claps. Under Xvfb with a PulseAudio server of its own (bench/live_env.sh). By default
# the clap is played into the null sink and the show listens to the sink's monitor ("Monitor of
# Null Output"), the path a user has; SOURCE=pipe feeds PulseAudio's pipe source instead. Each run
# takes the show through its pictures, one clap each, and each clap is placed at random between
# two of the show's frames; the clap that ends the pictures (the circles begin) is left out.
# Usage: bench/reaction_time.sh [BUILD] [SNDSHOW]   (RUNS runs of 8 claps; default 13; KEEP=1
# keeps the probe's lines, the show's traces and its messages; FULLSCREEN=1 shows it full screen
# on a 1920 x 1080 desktop with the openbox window manager)
set -euo pipefail
bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
sndshow=$(realpath "${2:-$build/host/sndshow}")
runs=${RUNS:-13}
source_kind=${SOURCE:-monitor}
claps=8  # pictures 2 to 9; the ninth clap would begin the circles
source "$bench/live_env.sh"

work=$(mktemp -d)
cleanup() {
    [[ -n ${LIVE_SHOW_PID:-} ]] && live_end_show "$LIVE_SHOW_PID"
    [[ -n ${window_manager:-} ]] && kill "$window_manager" 2>/dev/null && wait "$window_manager" 2>/dev/null
    live_env_stop
    if [[ -n ${KEEP:-} ]]; then echo "the runs' files are in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
fullscreen_option=()
if [[ -n ${FULLSCREEN:-} ]]; then
    export LIVE_SCREEN=1920x1080x24
    fullscreen_option=(--fullscreen)
fi
live_env_start
if [[ -n ${FULLSCREEN:-} ]]; then
    # Without a window manager a full-screen request leaves the window at its first size.
    timeout 1800 openbox --sm-disable >/dev/null 2>&1 &
    window_manager=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
fi
case $source_kind in
monitor)
    sound=pulse:vsink
    device_option=(--device 'Monitor of Null Output')
    ;;
pipe)
    sound=$LIVE_FIFO
    device_option=()
    pactl set-default-source clapsource
    ;;
*)
    echo "SOURCE is monitor or pipe" >&2
    exit 2
    ;;
esac

trace_option=()
"$sndshow" --help | grep -q -- --trace && trace_option=(--trace)
# The probe claps every 0.3 to 0.4 s, faster than the automatic gain lets loud sounds through:
# the delay is measured at a fixed gain (a build from before the automatic gain has only that).
gain_option=()
"$sndshow" --help | grep -q -- 'DB|auto' && gain_option=(--gain 0)
for run in $(seq "$runs"); do
    cd "$work/slides"
    trace=()
    [[ ${#trace_option[@]} -gt 0 ]] && trace=(--trace "$work/trace$run.txt")
    live_start_show 120 "$work/out$run" "$work/err$run" "$sndshow" "${gain_option[@]}" "${device_option[@]}" "${trace[@]}" \
        ${fullscreen_option[@]+"${fullscreen_option[@]}"}
    window=$(live_window_of "$LIVE_SHOW_PID")
    window_size=$(xwininfo -id "$window" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w " x " h }')
    # The first capture blocks of an idle server come late: let the stream settle first.
    sleep 2.5
    timeout 120 "$build/bench/sndshow_reaction_probe" "$sound" "$window" "$claps" "$LIVE_SHOW_PID" >"$work/probe$run" || true
    live_end_show "$LIVE_SHOW_PID"
    LIVE_SHOW_PID=
done

cat "$work"/probe* >"$work/all"
count=$(grep -c '^clap' "$work/all" || true)
missed=$(grep -c -v '^clap' "$work/all" || true)
# A clap never seen ends its run ("missed N"), as does a picture that moved without one
# ("restless N": the clap is not counted).
unmeasured=$(for run in $(seq "$runs"); do { grep -v '^clap' "$work/probe$run" || true; } | sed "s/^/run $run: /"; done | paste -sd, - | sed 's/,/, /g')
# Median and 95th percentile (by the nearest rank) of a column of numbers.
summary() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "no figures"; exit }
        rank = int(0.95 * NR); if (rank < 0.95 * NR) rank++
        median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %5.1f ms, 95th percentile %5.1f ms, fastest %5.1f ms, slowest %5.1f ms\n", median, v[rank], v[1], v[NR]
    }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "Reaction time through the $source_kind over $count claps in $runs runs, in a window of $window_size ($(uptime | sed 's/.*load/load/')):"
((missed == 0)) || echo "  $missed unmeasured: $unmeasured"
echo "  from the clap played (the server's account of when its sink plays it):"
echo "    first change: $(awk '$1 == "clap" { print $3 }' "$work/all" | summary)"
echo "    whole paint:  $(awk '$1 == "clap" { print $4 }' "$work/all" | summary)"
[[ $source_kind == monitor ]] &&
    echo "  first change from the clap handed to the server: $(awk '$1 == "clap" { print $5 }' "$work/all" | summary)"

if ls "$work"/trace*.txt >/dev/null 2>&1; then
    : >"$work/parts"
    : >"$work/rest"
    for run in $(seq "$runs"); do
        [[ -f $work/trace$run.txt ]] || continue
        awk -f "$bench/reaction_trace.awk" "$work/trace$run.txt" | head -n "$claps" >"$work/parts$run"
        cat "$work/parts$run" >>"$work/parts"
        # The rest of each clap's time, where the trace and the probe agree on the claps: the
        # sound's way to the card (the server, and SDL or the fetch, until the block is in hand
        # or, when it is fetched later, until the conversion's moment), and the X server and the
        # probe's look after the window showed the picture.
        awk '$1 == "clap" { print $3 }' "$work/probe$run" >"$work/first$run"
        if [[ $(wc -l <"$work/first$run") == $(wc -l <"$work/parts$run") ]]; then
            paste -d' ' "$work/first$run" "$work/parts$run" | awk '{ print $1 - $5 + ($2 < 0 ? $2 : 0) }' >>"$work/rest"
        fi
    done
    echo "Where the time goes, from the show's trace ($(wc -l <"$work/parts") claps; medians):"
    labels=("the clap's block came, from its conversion (<0: before)" "conversion to the frame with the new colours due"
        "that frame due to shown in the window" "conversion to shown in the window"
        "conversion to the whole picture shown in the window")
    for column in 1 2 3 4 5; do
        printf '  %-56s %6.2f ms\n' "${labels[column - 1]}" "$(cut -d' ' -f"$column" "$work/parts" | median)"
    done
    [[ -s $work/rest ]] &&
        printf '  %-56s %6.2f ms\n' "the rest: sound to the card, X server, probe ($(wc -l <"$work/rest"))" "$(median <"$work/rest")"
    echo "  capture deliveries (medians, first run): $(awk -f "$bench/reaction_trace.awk" -v blocks=1 "$work/trace1.txt")"
fi
