#!/usr/bin/env bash
# Figures for a file played aloud in a window run, under Xvfb with a PulseAudio server of its
# own (null sink at 48 kHz):
#   - gaps: a 5 s stereo tone at 44.1 kHz played by sndshow while twice as many busy loops as
#     processors run, the sink's monitor recorded, and the runs of at least 0.2 ms of silence
#     inside the tone counted; paplay on the same sink, under the same load, beside it;
#   - the heard position: a file of ten 50 ms clicks played with the sink's monitor mixed in
#     (--device 'Monitor of Null Output'); from the trace, for each click, the time from the
#     card hearing it in the file (the position being played) to hearing it on the monitor.
#     The monitor is read one capture block (5.3 ms) late, so a position that is exact gives
#     about 5 ms, one that runs early more, one that runs late less.
# Usage: bench/live_playback.sh [SNDSHOW]   (default build/host/sndshow); RUNS=3 by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sndshow=$(realpath "${1:-$root/build/host/sndshow}")
runs=${RUNS:-3}
live_time_limit=600
source "$root/tests/live/live_env.sh"
trap stop_all EXIT
start_display
start_sound_server
make_slides "$live_work/slides"

count_gaps() {  # count_gaps RAW: gaps in a mono s16le recording at 48 kHz, inside its loud span
    perl -e '
        local $/; my @v = unpack("s<*", <STDIN>);
        my @loud = grep { abs($v[$_]) > 1000 } 0 .. $#v;
        my ($gaps, $run, $longest) = (0, 0, 0);
        for my $i ($loud[0] .. $loud[-1]) {
            if (abs($v[$i]) < 30) { $run++ } else { if ($run >= 10) { $gaps++; $longest = $run if $run > $longest } $run = 0 }
        }
        printf "%d gaps (longest %.1f ms)", $gaps, $longest / 48;
    ' <"$1"
}
play_under_load() {  # play_under_load sndshow|paplay
    local loaders=() n
    for ((n = 0; n < 2 * $(nproc); n++)); do
        timeout 60 sh -c 'while :; do :; done' &
        loaders+=($!)
    done
    parec --raw --format=s16le --channels=1 --rate=48000 --latency-msec=20 >"$live_work/heard.raw" &
    local recorder=$!
    sleep 0.3
    if [[ $1 == sndshow ]]; then
        (cd "$live_work/slides" && timeout 30 "$sndshow" --input "$live_work/tone.wav" >/dev/null 2>&1) || true
    else
        paplay "$live_work/tone.wav"
    fi
    sleep 0.3
    kill "$recorder" "${loaders[@]}" 2>/dev/null || true
    wait "$recorder" "${loaders[@]}" 2>/dev/null || true
    count_gaps "$live_work/heard.raw"
}

sox -n -r 44100 -c 2 -b 16 "$live_work/tone.wav" synth 5 sine 440 vol 0.5
echo "Gaps in a 5 s tone, $((2 * $(nproc))) busy loops on $(nproc) processors:"
for ((run = 1; run <= runs; run++)); do
    echo "  sndshow: $(play_under_load sndshow)    paplay: $(play_under_load paplay)"
done

# 0.3 s of silence, then ten times 50 ms at a quarter of full scale and 450 ms of silence.
perl -e '
    my $rate = 48000; my $data = pack("s<*", (0) x ($rate * 0.3));
    $data .= pack("s<*", (8192) x ($rate * 0.05), (0) x ($rate * 0.45)) for 1 .. 10;
    open(my $f, ">:raw", $ARGV[0]) or die;
    print $f "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 1, $rate, 2 * $rate, 2, 16),
        "data", pack("V", length $data), $data;
' "$live_work/clicks.wav"
echo "The heard position: from a click heard in the file to it heard on the monitor, ms:"
for ((run = 1; run <= runs; run++)); do
    (cd "$live_work/slides" && timeout 30 "$sndshow" --input "$live_work/clicks.wav" --gain 0 \
        --device 'Monitor of Null Output' --trace "$live_work/trace" >/dev/null 2>&1) || true
    awk '$1 == "conversion" {
            v = $3 < 0 ? -$3 : $3
            if (state == 0 && v > 5000) { heard = $2; state = 1 }
            else if (state == 1 && v > 12000) { delays[n++] = ($2 - heard) / 1e6; state = 2 }
            else if (state > 0 && v < 2000) state = 0
        }
        END {
            for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (delays[j] < delays[i]) { t = delays[i]; delays[i] = delays[j]; delays[j] = t }
            line = ""; for (i = 0; i < n; i++) line = line sprintf(" %.1f", delays[i])
            printf "  median %.1f, %d clicks:%s\n", n ? delays[int(n / 2)] : -1, n, line
        }' "$live_work/trace"
done
