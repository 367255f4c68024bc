#!/usr/bin/env bash
# Video encoding speed: seconds of show time per second of wall time for the 60 s demo at the
# default video size (1440x1080, 60 frames a second), as .mp4 and .webm, on 2 cores and on all
# the processors this process may use, with the file's size and bit rate.
# Usage: bench/video_speed.sh [BUILD]   (RUNS=3 by default; KINDS="mp4 webm")
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${RUNS:-3}
kinds=${KINDS:-mp4 webm}
sndshow=$build/host/sndshow

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
cd "$work/slides"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

all=$(nproc)
echo "Video speed on the demo beat and pictures, 1440x1080 at 60 fps; $all processors; load $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in $kinds; do
    for cores in 2 "$all"; do
        cpus="0-$((cores - 1))"
        times=$(for _ in $(seq "$runs"); do
            start=$(date +%s%N)
            taskset -c "$cpus" "$sndshow" --headless --demo --clock 0 --video "$work/demo.$kind" >/dev/null 2>"$work/err" ||
                { cat "$work/err" >&2; exit 1; }
            end=$(date +%s%N)
            awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
        done)
        seconds=$(echo "$times" | median)
        show=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/demo.$kind")
        bytes=$(stat -c %s "$work/demo.$kind")
        printf '.%-5s on %2d cores: %7.2f s wall (median of %d, %s)  %5.1f x real time  %4.0f MB, %5.1f Mbit/s\n' \
            "$kind" "$cores" "$seconds" "$runs" "$(echo $times | tr ' ' '/')" \
            "$(awk -v s="$show" -v w="$seconds" 'BEGIN { print s / w }')" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$(awk -v b="$bytes" -v s="$show" 'BEGIN { print b * 8 / s / 1e6 }')"
    done
done
