#!/usr/bin/env bash
# Video encoding speed: seconds of show time per second of wall time for the 60 s demo at the
# default video size (1440x1080, 60 frames a second), as .mp4 and .webm, on 2 cores and on all
# the processors this process may use, with the CPU time it took (user and system, all
# threads), the file's size and bit rate, and the machine's load before each set of runs.
# With PSNR=1, also the luma PSNR of the circles against the PNG frames of the same run, at
# 1600x1200 (a whole multiple of the screen both ways, so that the difference is the encoder's
# alone; bench/video_quality.py). QUALITIES="small normal high" for each --video-quality.
# Usage: bench/video_speed.sh [BUILD]   (RUNS=3 by default; KINDS="mp4 webm"; CORES="2 all";
#                                        QUALITIES=normal; PSNR=0)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${RUNS:-3}
kinds=${KINDS:-mp4 webm}
all=$(nproc)
cores_list=${CORES:-2 all}
qualities=${QUALITIES:-normal}
psnr=${PSNR:-0}
sndshow=$build/host/sndshow
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null
cd "$work/slides"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Video speed on the demo beat and pictures, 1440x1080 at 60 fps; $all processors"
if [ "$psnr" = 1 ]; then
    "$sndshow" --headless --demo --clock 0 --frames "$work/frames" >/dev/null 2>&1
fi
for kind in $kinds; do
  for quality in $qualities; do
    for cores in $cores_list; do
        [ "$cores" = all ] && cores=$all
        cpus="0-$((cores - 1))"
        load=$(cut -d' ' -f1 /proc/loadavg)
        : >"$work/times"
        for _ in $(seq "$runs"); do
            /usr/bin/time -f '%e %U %S' -o "$work/time" taskset -c "$cpus" \
                "$sndshow" --headless --demo --clock 0 --video "$work/demo.$kind" --video-quality "$quality" >/dev/null 2>"$work/err" ||
                { cat "$work/err" >&2; exit 1; }
            cat "$work/time" >>"$work/times"
        done
        seconds=$(cut -d' ' -f1 "$work/times" | median)
        cpu=$(awk '{ print $2 + $3 }' "$work/times" | median)
        show=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/demo.$kind")
        bytes=$(stat -c %s "$work/demo.$kind")
        printf '.%-5s %-6s on %2d cores: %7.2f s wall (median of %d: %s)  %5.1f x real time  CPU %6.1f s  %4.0f MB, %5.1f Mbit/s  load %s\n' \
            "$kind" "$quality" "$cores" "$seconds" "$runs" "$(cut -d' ' -f1 "$work/times" | paste -sd/)" \
            "$(awk -v s="$show" -v w="$seconds" 'BEGIN { print s / w }')" "$cpu" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$(awk -v b="$bytes" -v s="$show" 'BEGIN { print b * 8 / s / 1e6 }')" "$load"
    done
    if [ "$psnr" = 1 ]; then
        "$sndshow" --headless --demo --clock 0 --video "$work/q.$kind" --video-size 1600x1200 --video-quality "$quality" >/dev/null 2>&1
        printf '.%-5s %-6s at 1600x1200: ' "$kind" "$quality"
        /usr/bin/python3 "$here/video_quality.py" "$work/q.$kind" "$work/frames" | paste -sd' '
        rm -f "$work/q.$kind"
    fi
  done
done
