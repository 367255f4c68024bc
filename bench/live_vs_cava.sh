#!/usr/bin/env bash
# sndshow's window beside cava (Debian's terminal visualiser) on the same input, phase by phase,
# as a user runs them: each program on a desktop of its own (Xvfb, 1920 x 1080, 24-bit, with the
# openbox window manager), cava in a terminal emulator (xterm), both capturing the monitor of a
# PulseAudio null sink of the benchmark's own (bench/live_env.sh) while it plays 10 s of a tone
# and then a schedule that walks the show through its phases and holds each a while:
#   silence 14 s                   the show holds a picture
#   10 claps 1.2 s apart, on a tone  the pictures, then the circles
#   the tone alone 16 s            circles (the tone, 50 Hz, moves them: too slow to rise by a
#                                  loud sound's step between two samples at any gain)
#   10 claps on the tone           the circles' last triggers, then palette noise (about 3.8 s)
#   the tone alone 5 s             palette noise, then a picture held again
# The show's first sample is a loud sound (it rises from nothing), so the first cycle has 9 claps
# where the others have their first 10: every cycle's phases come at the same moments.
# CPU is each process's user and system time, all threads (the scheduler's run time of each
# thread, /proc/PID/task/*/sched), per second of wall time, over windows well inside each phase:
# sndshow and its X server against cava, its xterm and their X server. Each cycle gives one
# figure per phase, and the medians over the cycles are printed with the median of each cycle's
# ratio sndshow / cava; memory is each process's resident set at the end of each window.
# With an earlier build, it runs beside the first on a desktop of its own, on the same input at
# the same moments, so that both share the machine's load.
# Sizes: 640x480 (sndshow's first window, and an xterm of about the same size in the "fixed"
# font, 106 x 36 characters) and full (sndshow --fullscreen, xterm -fullscreen: 320 x 83).
# RAW=1 adds each part's figures (the program, the terminal, the X server); THREADS=1 each of
# sndshow's threads: the window's (the main thread), the show's, and any other by its name.
# Usage: bench/live_vs_cava.sh [BUILD [EARLIER_BUILD]]   (CYCLES, default 3; SIZES, default
# "640x480 full"; CAVA, default /usr/bin/cava)
set -euo pipefail
bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
earlier=${2:+$(realpath "$2")}
cycles=${CYCLES:-3}
sizes=${SIZES:-640x480 full}
cava=${CAVA:-/usr/bin/cava}
for tool in "$cava" xterm openbox Xvfb xdotool xwininfo sox paplay; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install cava xterm xfonts-base openbox xvfb xdotool x11-utils sox pulseaudio-utils)" >&2; exit 1; }
done
source "$bench/live_env.sh"

work=$(mktemp -d /tmp/sndshow-vs-cava.XXXXXX)
guards=()   # timeouts around every process started here
end_run() {
    local guard
    for pid in ${show_pids[@]+"${show_pids[@]}"}; do live_end_show "$pid"; done
    show_pids=()
    for guard in ${guards[@]+"${guards[@]}"}; do kill "$guard" 2>/dev/null && wait "$guard" 2>/dev/null || true; done
    guards=()
    live_env_stop
}
cleanup() {
    end_run
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/sndshow-demo-slides" "$work/slides" >/dev/null

# The schedule, 59 s a cycle.
wav() { sox -q -n -r 48000 -c 1 -b 16 "$@"; }
wav "$work/silence.wav" trim 0 14
# A clap: 4 ms of one level, half a period of a square wave, then silence: one rise that is a
# loud sound at 0 dB.
wav "$work/clap.wav" synth 0.004 square 125 vol 0.85 pad 0 1.196
wav "$work/tone12.wav" synth 12 sine 50 vol 0.1
for count in 9 10; do
    sox -q "$work/clap.wav" "$work/claps$count.wav" repeat $((count - 1))
    sox -q -m -v 1 "$work/claps$count.wav" -v 1 "$work/tone12.wav" "$work/claps${count}_on_tone.wav"
done
wav "$work/tone16.wav" synth 16 sine 50 vol 0.1
wav "$work/tone5.wav" synth 5 sine 50 vol 0.1
# First the tone alone, which the show does not move on: cava started in silence raises its
# automatic sensitivity until the first sound, and then spends most of a core (75 to 80 % seen
# here) for about 100 s while it comes down again.
wav "$work/warm_up.wav" synth 10 sine 50 vol 0.1
warm_up=10
all=("$work/warm_up.wav")
for cycle in $(seq 0 $((cycles - 1))); do
    first=$work/claps10_on_tone.wav
    ((cycle == 0)) && first=$work/claps9_on_tone.wav
    all+=("$work/silence.wav" "$first" "$work/tone16.wav" "$work/claps10_on_tone.wav" "$work/tone5.wav")
done
sox -q "${all[@]}" "$work/schedule.wav"
cycle_seconds=59
limit=$((cycles * cycle_seconds + 90))
# Where each phase is measured within a cycle, in seconds from its start.
phases=("holding a picture (silence)" "circles (a tone)" "palette noise (a tone)")
phase_from=(4 27 53.2)
phase_to=(13 41 56.2)

cat >"$work/cava.conf" <<CONF
[input]
method = pulse
source = vsink.monitor
[output]
method = ncurses
CONF

# A desktop of its own: an X server and its window manager. Sets desktop_display and
# desktop_server (the server's process id).
start_desktop() {
    local file=$work/display.$RANDOM display
    timeout "$limit" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$file" 2>/dev/null &
    guards+=($!)
    for _ in $(seq 100); do
        [[ -s $file ]] && break
        sleep 0.05
    done
    [[ -s $file ]] || { echo "Xvfb did not start" >&2; return 1; }
    display=:$(head -1 "$file")
    desktop_server=$(pgrep -P "${guards[-1]}" | head -1)
    DISPLAY=$display timeout "$limit" openbox --sm-disable >/dev/null 2>&1 &
    guards+=($!)
    for _ in $(seq 100); do
        DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
    desktop_display=$display
}

# Nanoseconds a process has run so far, all its threads.
run_ns() { cat /proc/"$1"/task/*/sched 2>/dev/null | awk '/^se.sum_exec_runtime/ { t += $3 } END { printf "%.0f\n", t * 1e6 }'; }
# Resident memory of a process in kB.
rss_kb() { awk '/^VmRSS/ { print $2 }' /proc/"$1"/status 2>/dev/null || echo 0; }
# Each thread of a process: its id, name and nanoseconds run so far.
thread_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        awk -v id="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
            '/^se.sum_exec_runtime/ { printf "%s %s %.0f\n", id, name, $3 * 1e6 }' "$task/sched" 2>/dev/null
    done
}
# The size of a window, as WIDTHxHEIGHT.
window_size() { DISPLAY=$1 xwininfo -id "$2" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One size: the programs started, the schedule played, the windows measured; the figures go to
# $work/results.SIZE as lines "phase cycle wall show show_x [earlier earlier_x] cava xterm cava_x"
# (nanoseconds), memory to $work/memory.SIZE ("phase show [earlier] cava xterm", kB).
run_size() {
    local size=$1 show_options=() xterm_options=()
    case $size in
    640x480) xterm_options=(-geometry 106x36) ;;
    full)
        show_options=(--fullscreen)
        xterm_options=(-fullscreen)
        ;;
    *)
        echo "a size is 640x480 or full" >&2
        return 2
        ;;
    esac
    live_env_start
    show_pids=() show_servers=() show_windows=()
    local program
    for program in "$build" ${earlier:+"$earlier"}; do
        start_desktop
        export DISPLAY=$desktop_display
        cd "$work/slides"
        # At a fixed gain the claps, and only they, are loud sounds, so that the show keeps to
        # the schedule (the automatic gain costs the same).
        live_start_show "$limit" "$work/out" "$work/err.${#show_pids[@]}" "$program/host/sndshow" --gain 0 "${show_options[@]}"
        show_pids+=("$LIVE_SHOW_PID") show_servers+=("$desktop_server")
        show_windows+=("$DISPLAY $(live_window_of "$LIVE_SHOW_PID")")
    done
    LIVE_SHOW_PID=
    start_desktop
    export DISPLAY=$desktop_display
    cava_server=$desktop_server
    timeout "$limit" xterm "${xterm_options[@]}" -e "$cava" -p "$work/cava.conf" </dev/null >/dev/null 2>&1 &
    guards+=($!)
    xterm_pid= cava_pid=
    for _ in $(seq 100); do
        xterm_pid=$(pgrep -x xterm -P "${guards[-1]}" | head -1 || true)
        [[ -n $xterm_pid ]] && cava_pid=$(pgrep -x cava -P "$xterm_pid" | head -1 || true)
        [[ -n $cava_pid ]] && break
        sleep 0.05
    done
    [[ -n $cava_pid ]] || { echo "cava did not start in xterm" >&2; return 1; }
    sleep 2
    # The windows' sizes, as measured.
    local sizes_seen=() entry
    for entry in "${show_windows[@]}"; do sizes_seen+=("$(window_size $entry)"); done
    local cava_window
    cava_window=$(xdotool search --onlyvisible --pid "$xterm_pid" 2>/dev/null | tail -1)
    echo "${show_pids[0]}" >"$work/show_pid.$size"
    echo "$size: sndshow's window ${sizes_seen[*]}; cava's xterm $(window_size "$DISPLAY" "$cava_window")" >"$work/sizes.$size"

    paplay --device=vsink --latency-msec=20 "$work/schedule.wav" &
    guards+=($!)
    local start_ns
    start_ns=$(date +%s%N)
    # Sleeps until that many seconds after the schedule's start.
    sleep_to() { local wait; wait=$(awk -v at="$1" -v now="$(date +%s%N)" -v s="$start_ns" 'BEGIN { w = at - (now - s) / 1e9; print (w > 0 ? w : 0) }'); sleep "$wait"; }
    # Every figure at one moment: "show show_x [earlier earlier_x] cava xterm cava_x".
    sample() {
        local i line=""
        for i in "${!show_pids[@]}"; do line+="$(run_ns "${show_pids[$i]}") $(run_ns "${show_servers[$i]}") "; done
        echo "$line$(run_ns "$cava_pid") $(run_ns "$xterm_pid") $(run_ns "$cava_server")"
    }
    local cycle p from to s0 s1 w0 w1
    for cycle in $(seq 0 $((cycles - 1))); do
        for p in "${!phases[@]}"; do
            from=$(awk -v c="$cycle" -v f="${phase_from[$p]}" -v n="$cycle_seconds" -v w="$warm_up" 'BEGIN { print w + c * n + f }')
            to=$(awk -v c="$cycle" -v f="${phase_to[$p]}" -v n="$cycle_seconds" -v w="$warm_up" 'BEGIN { print w + c * n + f }')
            sleep_to "$from"
            [[ -n ${THREADS:-} ]] && thread_ns "${show_pids[0]}" >"$work/threads0"
            w0=$(date +%s%N) s0=$(sample)
            sleep_to "$to"
            s1=$(sample) w1=$(date +%s%N)
            echo "$p $cycle $((w1 - w0)) $(paste -d' ' <(tr ' ' '\n' <<<"$s0") <(tr ' ' '\n' <<<"$s1") | awk '{ printf "%s ", $2 - $1 }')" >>"$work/results.$size"
            local memory="$p"
            for pid in "${show_pids[@]}" "$cava_pid" "$xterm_pid"; do memory+=" $(rss_kb "$pid")"; done
            echo "$memory" >>"$work/memory.$size"
            if [[ -n ${THREADS:-} ]]; then
                thread_ns "${show_pids[0]}" | awk -v p="$p" -v wall=$((w1 - w0)) 'NR == FNR { run[$1] = $3; next }
                    $1 in run { print p, $1, $2, 100 * ($3 - run[$1]) / wall }' "$work/threads0" - >>"$work/threads.$size"
            fi
        done
        loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    done
    for i in "${!show_pids[@]}"; do
        kill -0 "${show_pids[$i]}" 2>/dev/null || { echo "sndshow ended early: $(cat "$work/err.$i")" >&2; return 1; }
    done
    end_run
}

# The report of one size.
report() {
    local size=$1 results=$work/results.$size pairs=1 p
    [[ -n $earlier ]] && pairs=2
    cat "$work/sizes.$size"
    echo "  CPU in % of one core (user + system, all threads), median over the cycles; ratio = sndshow / cava:"
    for p in "${!phases[@]}"; do
        awk -v p="$p" -v name="${phases[$p]}" -v pairs="$pairs" -v raw="${RAW:-}" '
        function median(a, n,   i, j, t, b) {
            for (i = 0; i < n; i++) b[i] = a[i]
            for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
            return n % 2 ? b[int(n / 2)] : (b[n / 2 - 1] + b[n / 2]) / 2
        }
        $1 == p {
            i = n++; wall = $3 / 100
            for (k = 0; k < pairs; k++) { prog[k, i] = $(4 + 2 * k) / wall; srv[k, i] = $(5 + 2 * k) / wall }
            c = 4 + 2 * pairs; cv[i] = $c / wall; xt[i] = $(c + 1) / wall; cx[i] = $(c + 2) / wall
            cava[i] = cv[i] + xt[i] + cx[i]
            for (k = 0; k < pairs; k++) { total[k, i] = prog[k, i] + srv[k, i]; ratio[k, i] = total[k, i] / cava[i] }
        }
        END {
            for (k = 0; k < pairs; k++) {
                for (i = 0; i < n; i++) { t[i] = total[k, i]; r[i] = ratio[k, i]; a[i] = prog[k, i]; b[i] = srv[k, i] }
                line = sprintf("    %-28s %-7s sndshow + X %5.2f %%  cava + xterm + X %5.2f %%  ratio %.2f", k == 0 ? name : "", k == 0 ? "now" : "earlier",
                               median(t, n), median(cava, n), median(r, n))
                if (raw) line = line sprintf("   (sndshow %.2f, X %.2f; cava %.2f, xterm %.2f, X %.2f)", median(a, n), median(b, n), median(cv, n), median(xt, n), median(cx, n))
                each = ""
                for (i = 0; i < n; i++) each = each sprintf(" %.2f/%.2f", total[k, i], cava[i])
                print line "   each cycle:" each
            }
        }' "$results"
    done
    awk -v pairs="$pairs" '{ for (k = 2; k <= NF; k++) if ($k > top[k]) top[k] = $k }
        END {
            line = sprintf("  memory (resident, the largest at the ends of the windows): sndshow %.1f MB", top[2] / 1024)
            if (pairs == 2) line = line sprintf(", earlier %.1f MB", top[3] / 1024)
            printf "%s; cava %.1f MB, xterm %.1f MB\n", line, top[2 + pairs] / 1024, top[3 + pairs] / 1024
        }' "$work/memory.$size"
    if [[ -n ${THREADS:-} ]]; then
        echo "  sndshow's threads, % of one core, median over the cycles:"
        for p in "${!phases[@]}"; do
            awk -v p="$p" -v name="${phases[$p]}" -v main="$(cat "$work/show_pid.$size")" '$1 == p { key = $2 " " $3; v[key, n[key]++] = $4 }
            END {
                line = sprintf("    %-28s", name)
                for (key in n) {
                    split(key, k, " ")
                    for (i = 0; i < n[key]; i++) for (j = i + 1; j < n[key]; j++)
                        if (v[key, j] < v[key, i]) { t = v[key, i]; v[key, i] = v[key, j]; v[key, j] = t }
                    m = n[key] % 2 ? v[key, int(n[key] / 2)] : (v[key, n[key] / 2 - 1] + v[key, n[key] / 2]) / 2
                    if (m >= 0.005) line = line sprintf("  %s %.2f %%", k[1] == main ? "window (main thread)" : k[2] == "sndshow" ? "show" : k[2], m)
                }
                print line
            }' "$work/threads.$size"
        done
    fi
}

loads=()
for size in $sizes; do run_size "$size"; done
echo "sndshow ($build/host/sndshow${earlier:+, and earlier $earlier/host/sndshow}) beside $cava ($(dpkg-query -W -f '${Version}' cava 2>/dev/null)) in xterm ($(dpkg-query -W -f '${Version}' xterm 2>/dev/null)), each on an Xvfb of its own with openbox, the same monitor input, $cycles cycles:"
for size in $sizes; do report "$size"; done
echo "  load average (1 min) after each cycle: ${loads[*]}; $(nproc) processors"
