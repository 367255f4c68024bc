#!/usr/bin/env bash
# The demo's frames, run after run: `sndshow --headless --demo --clock 1 --frames DIR` RUNS times
# (default 50), each run on all processors, on two or on one in turn (PROCESSORS="all 2 1"), and
# with LOAD=1 beside a busy loop on every processor. Prints each run's set of file hashes (one
# hash over every file's name and SHA-256) and, at the end, how many runs gave each set: one set
# means the same bytes in every file on every run. Usage: bench/frames_hashes.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${RUNS:-50}
read -r -a processor_counts <<<"${PROCESSORS:-all 2 1}"
sndshow=$build/host/sndshow

work=$(mktemp -d)
loaders=()
cleanup() {
    for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
if [[ ${LOAD:-0} == 1 ]]; then
    for _ in $(seq "$(nproc)"); do
        (while :; do :; done) &
        loaders+=($!)
    done
fi

echo "$runs runs, processors in turn: ${processor_counts[*]}, load: ${LOAD:-0}; $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for run in $(seq "$runs"); do
    count=${processor_counts[$(((run - 1) % ${#processor_counts[@]}))]}
    pin=()
    [[ $count != all ]] && pin=(taskset -c "$(seq -s, 0 $((count - 1)))")
    rm -rf "$work/frames"
    "${pin[@]}" "$sndshow" --headless --demo --clock 1 --frames "$work/frames" >/dev/null 2>"$work/err" ||
        { echo "run $run failed:"; cat "$work/err"; exit 1; }
    set_hash=$(cd "$work/frames" && sha256sum -- *.png | sha256sum | cut -c1-16)
    files=$(find "$work/frames" -name '*.png' | wc -l)
    echo "run $run, processors $count: $files files, set $set_hash"
    echo "$set_hash" >>"$work/sets"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "sets of hashes (runs, set):"
sort "$work/sets" | uniq -c
