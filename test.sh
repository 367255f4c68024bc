#!/usr/bin/env bash
# Builds sndshow and runs every test: in a plain build, then under AddressSanitizer with
# UndefinedBehaviorSanitizer (with clang, and the fuzz targets run for a short time), then under
# ThreadSanitizer. The sanitizer builds leave out the DOS build, the benchmarks, the soak and the
# browser tests (the WebAssembly site is built once, by ./web.sh, for the plain build). Any
# sanitizer report fails the test that made it. The Debian package is built, installed and
# removed in the plain build only, and only as root (tests/install/package_test.sh). Installs
# what is missing first (as root).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# The show in a web page: built once, for the plain build's browser tests.
./web.sh --no-serve
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
# print_suppressions=0: the count of suppressed leaks would be lines of the program's own stderr,
# which tests that read its messages count.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0
# The sound and GL libraries are not instrumented: their own synchronisation is invisible to it.
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/live/tsan.supp

CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSNDSHOW_SANITIZE=address,undefined -DSNDSHOW_FUZZ=ON -DSNDSHOW_DOS=OFF -DSNDSHOW_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600 -LE 'soak|package|web'

# ImageMagick (in the slide tool) runs OpenMP threads that ThreadSanitizer cannot follow: one.
export OMP_NUM_THREADS=1
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNDSHOW_SANITIZE=thread -DSNDSHOW_DOS=OFF -DSNDSHOW_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 -LE 'soak|fuzz|package|web'
