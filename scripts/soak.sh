#!/usr/bin/env bash
# An hour of show time (or SECONDS), headless, twice: the show watched in-process for its phases
# and memory (sndshow-soak on synthesized sound), then the sndshow program itself on a varied
# file that sox makes, its peak memory sampled from /proc as it runs. Prints the figures.
# Usage: scripts/soak.sh [SECONDS]   (default 3600; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
root=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target sndshow sndshow-soak sndshow-demo-slides >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== sndshow-soak: $seconds s of synthesized sound, phases and memory watched"
build/soak/sndshow-soak --synthesize "$seconds" --min-cycles 10 --max-growth-kb 0

echo "== sndshow --headless on $seconds s of sound made by sox"
# One varied stretch of about 40 s: claps slow and fast, noise, tones, a sweep, a tremolo,
# near silence; repeated to the length asked.
cd "$work"
rate=(-r 8000 -b 16 -c 1)
sox -n "${rate[@]}" claps.wav synth 0.02 whitenoise fade 0 0.02 0.018 pad 0 0.28 repeat 29
sox -n "${rate[@]}" fast.wav synth 0.01 whitenoise pad 0 0.09 repeat 49
sox -n "${rate[@]}" noise.wav synth 2 whitenoise vol 0.6
sox -n "${rate[@]}" tone.wav synth 3 sine 300 vol 0.9
sox -n "${rate[@]}" sweep.wav synth 4 sine 50-3000
sox -n "${rate[@]}" quiet.wav synth 3 sine 100 vol 0.01
sox -n "${rate[@]}" tremolo.wav synth 4 sine 200 tremolo 3 100
sox claps.wav quiet.wav noise.wav fast.wav tone.wav sweep.wav claps.wav tremolo.wav quiet.wav stretch.wav
stretch=$(soxi -D stretch.wav)
repeats=$(awk -v s="$seconds" -v t="$stretch" 'BEGIN { r = int(s / t + 0.999); print (r > 1 ? r - 1 : 0) }')
sox stretch.wav long.flac repeat "$repeats" trim 0 "$seconds"
echo "input: $(soxi -D long.flac) s, $(stat -c %s long.flac) bytes of FLAC"

mkdir slides
"$root/build/tools/sndshow-demo-slides" slides >/dev/null
sox long.flac short.flac trim 0 "$((seconds / 6))"

# Runs the program on an input, printing its status, wall time and peak memory.
run_show() {
    local input=$1
    (cd slides && /usr/bin/time -v -o ../time.txt "$root/build/host/sndshow" --headless --input "../$input" >../out.txt 2>&1) \
        && status=0 || status=$?
    local wall peak
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' time.txt)
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    local samples
    samples=$(soxi -s "$input")
    # The program holds its whole input as 16-bit samples (read into a growing vector, so the
    # peak holds up to twice that while it grows): that part of the peak grows with the input.
    printf '%-11s %7.1f s of show: status %d, wall time %s, peak memory %s kB; the input as samples: %s kB\n' \
        "$input" "$(soxi -D "$input")" "$status" "$wall" "$peak" "$((samples * 2 / 1024))"
    [[ $status -eq 0 ]] || { cat out.txt; return 1; }
}
run_show short.flac
run_show long.flac
