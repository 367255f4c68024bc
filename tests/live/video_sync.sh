#!/usr/bin/env bash
# video_sync.sh VIDEO CLAPS: a window run's video holds its claps in its sound and, after each,
# the picture that clap brought, from a frame before the clap's start in the sound to 50 ms
# after it: the card hears a live input up to a block late (11 ms), the VGA shows the new
# picture at its next frame (14 ms), and the video at its next (17 ms). A sound placed wrongly
# in time (by the start of a stream, or a device's delay) shows as a lag outside that.
set -euo pipefail
video=$1 claps=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fps=$(ffprobe -v error -select_streams v -show_entries stream=avg_frame_rate -of csv=p=0 "$video")
# Each frame as 16 x 12 grey pixels; each sample of the sound, mono at 48 kHz.
ffmpeg -v error -i "$video" -vf scale=16:12:flags=area,format=gray -f rawvideo - | od -An -v -tu1 -w192 >"$work/frames"
ffmpeg -v error -i "$video" -vn -ac 1 -ar 48000 -f s16le - | od -An -v -td2 -w2 >"$work/sound"

# The claps' starts: a loud sample with none in the 100 ms before, in seconds. (A codec may
# smear a little of a clap's energy ahead of it, but not to half of full scale.)
awk 'BEGIN { last = -4800 }
     { a = $1 < 0 ? -$1 : $1
       if (a > 16000) { if (NR - last > 4800) printf "%.4f\n", NR / 48000; last = NR } }' "$work/sound" >"$work/claps"
# The picture changes: frames that differ from the one before by more than a few grey levels.
awk -v fps="$fps" 'BEGIN { split(fps, r, "/"); rate = r[1] / r[2] }
     { d = 0; for (i = 1; i <= NF; i++) { x = $i - p[i]; d += x < 0 ? -x : x; p[i] = $i }
       if (NR > 1 && d / NF > 8) printf "%.4f\n", (NR - 1) / rate }' "$work/frames" >"$work/changes"

echo "claps in the sound at: $(tr '\n' ' ' <"$work/claps")"
echo "picture changes at:    $(tr '\n' ' ' <"$work/changes")"
status=0
[[ $(wc -l <"$work/claps") -eq $claps ]] || { echo "FAIL: $claps claps expected in the sound" >&2; status=1; }
while read -r clap; do
    # The first change from a frame before the clap's start on.
    lag=$(awk -v c="$clap" '$1 >= c - 0.017 { printf "%.4f", $1 - c; exit }' "$work/changes")
    if [[ -z $lag ]] || awk -v l="$lag" 'BEGIN { exit !(l < -0.017 || l > 0.050) }'; then
        echo "FAIL: the clap at $clap s brought no picture in step with it (lag '${lag:-none}')" >&2
        status=1
    else
        echo "ok: the clap at $clap s: picture $lag s later"
    fi
done <"$work/claps"
exit $status
