#!/usr/bin/env bash
# Runs each fuzz target for longer than CI does, in parallel workers, keeping the corpus it
# grows between runs, in a build of its own (build-fuzz), so that test.sh may rebuild the others
# meanwhile. Crashes are left in build-fuzz/fuzz/long/TARGET/ as crash-* files: each one gets
# a fix and a copy in fuzz/regressions/TARGET/.
# Usage: fuzz/run-long.sh [SECONDS] [WORKERS]   (default 1800 seconds and 2 workers a target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
workers=${2:-2}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSNDSHOW_SANITIZE=address,undefined -DSNDSHOW_FUZZ=ON -DSNDSHOW_DOS=OFF -DSNDSHOW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target sndshow_picture_fuzzer sndshow_audio_fuzzer sndshow_fuzz_seed_files >/dev/null

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
pids=()
for target in picture audio; do
    work=build-fuzz/fuzz/long/$target
    mkdir -p "$work/corpus"
    (cd "$work" && exec "$OLDPWD/build-fuzz/fuzz/sndshow_${target}_fuzzer" -fork="$workers" -ignore_crashes=1 \
        -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
        corpus "$OLDPWD/build-fuzz/fuzz/seeds/$target" "$OLDPWD/fuzz/regressions/$target" >log.txt 2>&1) &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in picture audio; do
    work=build-fuzz/fuzz/long/$target
    echo "== $target: $seconds s x $workers workers"
    grep -E "^#[0-9]+" "$work/log.txt" | tail -1 || true
    echo "corpus: $(ls "$work/corpus" | wc -l) inputs; crashes, leaks and timeouts: $(ls "$work" | grep -cE '^(crash|leak|timeout|oom)-' || true)"
done
exit $status
