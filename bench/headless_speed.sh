#!/usr/bin/env bash
# Headless speed: seconds of show time per second of wall time, at the default rate, on the
# demo beat and the demo pictures, without and with --frames, and the program's start-up.
# Usage: bench/headless_speed.sh [BUILD [EARLIER_BUILD]]: with an earlier build (of another
# commit), each case runs both programs in turn and prints both, and how many times faster.
set -euo pipefail
build=$(realpath "${1:-build}")
earlier=${2:+$(realpath "$2")}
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

# measure WHAT [taskset -c 0] ARGUMENTS...: the median wall time of the program (and the
# earlier one, in turn with it) with the arguments, each run into an empty frames folder;
# "sndshow" among the arguments stands for the program.
measure() {
    local what=$1 program times=() earlier_times=() now before
    shift
    for _ in $(seq "$runs"); do
        for program in "$sndshow" ${earlier:+"$earlier/host/sndshow"}; do
            rm -rf "$work/frames"
            local arguments=()
            for argument in "$@"; do arguments+=("${argument/#sndshow/$program}"); done
            if [[ $program == "$sndshow" ]]; then times+=("$(wall "${arguments[@]}")"); else earlier_times+=("$(wall "${arguments[@]}")"); fi
        done
    done
    now=$(printf '%s\n' "${times[@]}" | median)
    ratio() { awk -v show="$show_seconds" -v wall="$1" 'BEGIN { printf "%.0f", show / wall }'; }
    if [[ -n $earlier ]]; then
        before=$(printf '%s\n' "${earlier_times[@]}" | median)
        printf '%-46s before %6.3f s %5s x   now %6.3f s %5s x   %4.1f times faster\n' "$what" "$before" "$(ratio "$before")" \
            "$now" "$(ratio "$now")" "$(awk -v a="$before" -v b="$now" 'BEGIN { print a / b }')"
    else
        printf '%-46s %6.3f s wall (median of %d)  %5s x real time\n' "$what" "$now" "$runs" "$(ratio "$now")"
    fi
}

echo "Headless speed: $show_seconds s of show ($frames frames) on the demo beat and pictures, rate 2000;" \
     "medians of $runs runs; load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
measure "sndshow --headless --demo" sndshow --headless --demo --clock 0
measure "sndshow --headless --demo --gain 0" sndshow --headless --demo --clock 0 --gain 0
# A folder without pictures: the demo draws its own first.
mkdir -p "$work/empty"
measure "sndshow --headless --demo, no pictures" sndshow --headless --demo --clock 0 --slides "$work/empty"
measure "sndshow --headless --demo --frames DIR" sndshow --headless --demo --clock 0 --frames "$work/frames"
measure "sndshow --headless --demo --gain 0 --frames DIR" sndshow --headless --demo --clock 0 --gain 0 --frames "$work/frames"
if command -v taskset >/dev/null; then
    measure "  the same on one processor (taskset -c 0)" taskset -c 0 sndshow --headless --demo --clock 0 --frames "$work/frames"
fi
# The automatic gain's own cost, apart from the show it makes: on a minute of quiet hiss neither
# gain brings a loud sound, so both runs are the same show (the slides, sampled throughout).
sox -n -r 44100 -c 1 -b 16 "$work/hiss.wav" synth 60 whitenoise vol 0.003
for gain in 0 auto; do
    measure "sndshow --headless -i hiss.wav --gain $gain" sndshow --headless -i "$work/hiss.wav" --clock 0 --gain "$gain"
done
# Start-up and exit alone, as a show's time in the figures above includes them.
runs_version=$(for _ in $(seq "$runs"); do wall "$sndshow" --version; done | median)
printf '%-46s %6.4f s wall (median of %d)\n' "start-up and exit: sndshow --version" "$runs_version" "$runs"
awk -v n="$frames" -v b="$frames_bytes" 'BEGIN { printf "Frames: %d files, %.1f MB, %.1f KB each\n", n, b / 1e6, b / n / 1e3 }'
