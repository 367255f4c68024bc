#!/usr/bin/env bash
# Builds sndshow with its benchmarks and runs them all; every figure is printed, none is a
# pass or a fail. Usage: bench/run.sh [BUILD]   (default build/, the folder test.sh uses)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNDSHOW_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

echo "Machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo
echo "== One sample in each phase (Google Benchmark) =="
"$build/bench/sndshow_sample_bench" --benchmark_color=false
echo
echo "== One frame scaled for the window =="
"$build/bench/sndshow_scaler_bench" --benchmark_color=false
echo
echo "== Headless speed =="
bench/headless_speed.sh "$build"
bench/video_speed.sh "$build"
echo
echo "== The demo's frames, run after run: their bytes =="
bench/frames_hashes.sh "$build" | tail -3
echo
echo "== The largest pictures made into slides =="
bench/large_pictures.sh "$build"
echo
echo "== Live show in a window: CPU and memory =="
bench/live_cpu.sh "$build" || echo "(the live show could not be measured here)"
echo
echo "== Live show in a window beside cava, phase by phase =="
bench/live_vs_cava.sh "$build" || echo "(cava could not be run beside the show here)"
echo
echo "== Live show in a window: reaction time =="
bench/reaction_time.sh "$build" || echo "(the reaction time could not be measured here)"
echo
echo "== Live show in a window: a file played aloud =="
bench/live_playback.sh "$build/host/sndshow" || echo "(the playback could not be measured here)"
