#!/usr/bin/env bash
# sndshow's window beside cava (Debian's terminal visualiser) on the same input, phase by phase:
# both capture the monitor of a PulseAudio null sink of the benchmark's own (bench/live_env.sh)
# while it plays 10 s of a tone and then a schedule that walks the show through its phases and
# holds each a while:
#   silence 14 s                   the show holds a picture
#   10 claps 1.2 s apart, on a tone  the pictures, then the circles
#   the tone alone 16 s            circles (the tone, 50 Hz, moves them: too slow to rise by a
#                                  loud sound's step between two samples at any gain)
#   10 claps on the tone           the circles' last triggers, then palette noise (about 3.8 s)
#   the tone alone 5 s             palette noise, then a picture held again
# CPU is each process's user and system time, all threads (the scheduler's run time of each
# thread, /proc/PID/task/*/sched), per second
# of wall time, over windows well inside each phase; each cycle gives one figure per phase, and
# the medians over the cycles are printed with the ratio sndshow / cava of each cycle's pair.
# cava runs in a pseudo-terminal of 120 x 40 (script), drawing its bars with ncurses as a user
# would see it, at its default 60 frames a second.
# With THREADS=1, each of sndshow's threads too: the window's (the main thread), the show's, and any
# other by its name.
# Usage: bench/live_vs_cava.sh [BUILD]   (CYCLES, default 3; CAVA, default /usr/bin/cava)
set -euo pipefail
bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
cycles=${CYCLES:-3}
cava=${CAVA:-/usr/bin/cava}
[[ -x $cava ]] || { echo "cava is not installed (apt-get install cava)" >&2; exit 1; }
source "$bench/live_env.sh"

work=$(mktemp -d /tmp/sndshow-vs-cava.XXXXXX)
cleanup() {
    [[ -n ${LIVE_SHOW_PID:-} ]] && live_end_show "$LIVE_SHOW_PID"
    [[ -n ${cava_guard:-} ]] && kill "$cava_guard" 2>/dev/null && wait "$cava_guard" 2>/dev/null || true
    [[ -n ${player:-} ]] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null || true
    live_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null

# The schedule of one cycle, 59 s.
wav() { sox -q -n -r 48000 -c 1 -b 16 "$@"; }
wav "$work/silence.wav" trim 0 14
# A clap: 4 ms of one level, half a period of a square wave, then silence: one rise that is a
# loud sound at 0 dB.
wav "$work/clap.wav" synth 0.004 square 125 vol 0.85 pad 0 1.196
sox -q "$work/clap.wav" "$work/claps.wav" repeat 9
wav "$work/tone12.wav" synth 12 sine 50 vol 0.1
sox -q -m -v 1 "$work/claps.wav" -v 1 "$work/tone12.wav" "$work/claps_on_tone.wav"
wav "$work/tone16.wav" synth 16 sine 50 vol 0.1
wav "$work/tone5.wav" synth 5 sine 50 vol 0.1
one=("$work/silence.wav" "$work/claps_on_tone.wav" "$work/tone16.wav" "$work/claps_on_tone.wav" "$work/tone5.wav")
# First the tone alone, which the show does not move on: cava started in silence raises its
# automatic sensitivity until the first sound, and then spends most of a core (75 to 80 % seen
# here) for about 100 s while it comes down again.
wav "$work/warm_up.wav" synth 10 sine 50 vol 0.1
warm_up=10
all=("$work/warm_up.wav")
for _ in $(seq "$cycles"); do all+=("${one[@]}"); done
sox -q "${all[@]}" "$work/schedule.wav"
cycle_seconds=59
# Where each phase is measured within a cycle, in seconds from its start.
phases=("holding a picture (silence)" "circles (a tone)" "palette noise (a tone)")
phase_from=(4 27 53.2)
phase_to=(13 41 56.2)

live_env_start
cat >"$work/cava.conf" <<CONF
[input]
method = pulse
source = vsink.monitor
[output]
method = ncurses
CONF

cd "$work/slides"
# The default input is the null sink's monitor. At a fixed gain the claps, and only they, are
# loud sounds, so that the show keeps to the schedule (the automatic gain costs the same).
live_start_show $((cycles * cycle_seconds + 70)) "$work/out" "$work/err" "$build/host/sndshow" --gain 0
live_window_of "$LIVE_SHOW_PID" >/dev/null
timeout $((cycles * cycle_seconds + 70)) script -qfc "stty cols 120 rows 40; exec $cava -p $work/cava.conf" /dev/null \
    </dev/null >/dev/null 2>&1 &
cava_guard=$!
cava_pid=
for _ in $(seq 100); do
    script_pid=$(pgrep -P "$cava_guard" | head -1 || true)
    [[ -n $script_pid ]] && cava_pid=$(pgrep -x cava -P "$script_pid" | head -1 || true)
    [[ -n $cava_pid ]] && break
    sleep 0.05
done
[[ -n $cava_pid ]] || { echo "cava did not start" >&2; exit 1; }
sleep 2
paplay --device=vsink --latency-msec=20 "$work/schedule.wav" &
player=$!
start_ns=$(date +%s%N)

# Nanoseconds a process has run so far, all its threads.
run_ns() { cat /proc/"$1"/task/*/sched 2>/dev/null | awk '/^se.sum_exec_runtime/ { t += $3 } END { printf "%.0f\n", t * 1e6 }'; }
# Each thread of a process: its id, name and nanoseconds run so far.
thread_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        awk -v id="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
            '/^se.sum_exec_runtime/ { printf "%s %s %.0f\n", id, name, $3 * 1e6 }' "$task/sched" 2>/dev/null
    done
}
# Sleeps until that many seconds after the schedule's start.
sleep_to() { local wait; wait=$(awk -v at="$1" -v now="$(date +%s%N)" -v s="$start_ns" 'BEGIN { w = at - (now - s) / 1e9; print (w > 0 ? w : 0) }'); sleep "$wait"; }

# With RAW=1, each second's CPU of both as well.
if [[ -n ${RAW:-} ]]; then
    (while sleep 1; do echo "$(( ($(date +%s%N) - start_ns) / 1000000000 )) $(run_ns "$LIVE_SHOW_PID") $(run_ns "$cava_pid")"; done) >"$work/seconds" 2>/dev/null &
    seconds_pid=$!
fi
results=$work/results
loads=()
for cycle in $(seq 0 $((cycles - 1))); do
    for p in "${!phases[@]}"; do
        from=$(awk -v c="$cycle" -v f="${phase_from[$p]}" -v n="$cycle_seconds" -v w="$warm_up" 'BEGIN { print w + c * n + f }')
        to=$(awk -v c="$cycle" -v f="${phase_to[$p]}" -v n="$cycle_seconds" -v w="$warm_up" 'BEGIN { print w + c * n + f }')
        sleep_to "$from"
        [[ -n ${THREADS:-} ]] && thread_ns "$LIVE_SHOW_PID" >"$work/threads0"
        s0=$(run_ns "$LIVE_SHOW_PID") c0=$(run_ns "$cava_pid") w0=$(date +%s%N)
        sleep_to "$to"
        s1=$(run_ns "$LIVE_SHOW_PID") c1=$(run_ns "$cava_pid") w1=$(date +%s%N)
        echo "$p $((s1 - s0)) $((c1 - c0)) $((w1 - w0))" >>"$results"
        if [[ -n ${THREADS:-} ]]; then
            thread_ns "$LIVE_SHOW_PID" | awk -v p="$p" -v wall=$((w1 - w0)) 'NR == FNR { run[$1] = $3; next }
                $1 in run { print p, $1, $2, 100 * ($3 - run[$1]) / wall }' "$work/threads0" - >>"$work/threads"
        fi
    done
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
kill -0 "$LIVE_SHOW_PID" 2>/dev/null || { echo "sndshow ended early: $(cat "$work/err")" >&2; exit 1; }

if [[ -n ${RAW:-} ]]; then
    kill "$seconds_pid"
    cat "$results"
    awk 'NR > 1 { printf "%d:%.1f/%.1f ", $1, ($2 - s) / 1e7, ($3 - c) / 1e7 } { s = $2; c = $3 } END { print "" }' "$work/seconds"
fi
echo "sndshow ($build/host/sndshow, a window) beside $cava ($(dpkg-query -W -f '${Version}' cava 2>/dev/null)), the same monitor input, $cycles cycles;"
echo "CPU in % of one core (user + system, all threads), median over the cycles; ratio = sndshow / cava:"
for p in "${!phases[@]}"; do
    awk -v p="$p" -v name="${phases[$p]}" '$1 == p { i = n++; s[i] = 100 * $2 / $4; c[i] = 100 * $3 / $4; r[i] = $2 / $3 }
    function median(a, n,   i, j, t) {
        for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[int(n / 2)] : (a[n / 2 - 1] + a[n / 2]) / 2
    }
    END {
        for (i = 0; i < n; i++) line = line sprintf(" %.2f/%.2f", s[i], c[i])
        printf "  %-28s sndshow %5.2f %%  cava %5.2f %%  ratio %.2f   (each cycle:%s)\n", name, median(s, n), median(c, n), median(r, n), line
    }' "$results"
done
if [[ -n ${THREADS:-} ]]; then
    echo "sndshow's threads, % of one core, median over the cycles:"
    for p in "${!phases[@]}"; do
        awk -v p="$p" -v name="${phases[$p]}" -v main="$LIVE_SHOW_PID" '$1 == p { key = $2 " " $3; v[key, n[key]++] = $4 }
        END {
            line = sprintf("  %-28s", name)
            for (key in n) {
                split(key, k, " ")
                for (i = 0; i < n[key]; i++) for (j = i + 1; j < n[key]; j++)
                    if (v[key, j] < v[key, i]) { t = v[key, i]; v[key, i] = v[key, j]; v[key, j] = t }
                m = n[key] % 2 ? v[key, int(n[key] / 2)] : (v[key, n[key] / 2 - 1] + v[key, n[key] / 2]) / 2
                if (m >= 0.005) line = line sprintf("  %s %.2f %%", k[1] == main ? "window (main thread)" : k[2] == "sndshow" ? "show" : k[2], m)
            }
            print line
        }' "$work/threads"
    done
fi
echo "  load average (1 min) after each cycle: ${loads[*]}; $(nproc) processors"
