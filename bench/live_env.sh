# Sourced by the live benchmarks: an Xvfb display and a PulseAudio server of their own, with a
# null sink "vsink" (the default sink; its monitor the default source) and a pipe source
# "clapsource" fed through $LIVE_FIFO. live_env_start exports DISPLAY and PULSE_SERVER;
# live_env_stop ends both. Every process is bounded by timeout. LIVE_SCREEN sets the display's
# size (default 1024x768x24).

live_env_start() {
    LIVE_DIR=$(mktemp -d)
    LIVE_FIFO=$LIVE_DIR/clap.fifo
    mkdir -m 700 "$LIVE_DIR/home" "$LIVE_DIR/run"

    timeout 1800 Xvfb -displayfd 3 -screen 0 "${LIVE_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
        3>"$LIVE_DIR/display" 2>"$LIVE_DIR/xvfb.log" &
    LIVE_XVFB_PID=$!
    for _ in $(seq 100); do
        [[ -s $LIVE_DIR/display ]] && break
        sleep 0.05
    done
    [[ -s $LIVE_DIR/display ]] || { echo "Xvfb did not start" >&2; return 1; }
    LIVE_XVFB_SERVER_PID=$(pgrep -P "$LIVE_XVFB_PID" | head -1)  # Xvfb itself, under timeout
    export DISPLAY=:$(head -1 "$LIVE_DIR/display")

    export HOME=$LIVE_DIR/home XDG_RUNTIME_DIR=$LIVE_DIR/run
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/native
    cat >"$LIVE_DIR/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native
load-module module-null-sink sink_name=vsink rate=48000
load-module module-pipe-source source_name=clapsource file=$LIVE_FIFO format=s16le rate=48000 channels=1
set-default-sink vsink
set-default-source vsink.monitor
PA
    timeout 1800 pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$LIVE_DIR/pulse.pa" \
        >"$LIVE_DIR/pulse.log" 2>&1 &
    LIVE_PULSE_PID=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "PulseAudio did not start: $(tail -3 "$LIVE_DIR/pulse.log")" >&2
    return 1
}

live_env_stop() {
    [[ -n ${LIVE_PULSE_PID:-} ]] && kill "$LIVE_PULSE_PID" 2>/dev/null && wait "$LIVE_PULSE_PID" 2>/dev/null || true
    [[ -n ${LIVE_XVFB_PID:-} ]] && kill "$LIVE_XVFB_PID" 2>/dev/null && wait "$LIVE_XVFB_PID" 2>/dev/null || true
    [[ -n ${LIVE_DIR:-} ]] && rm -rf "$LIVE_DIR"
    LIVE_PULSE_PID= LIVE_XVFB_PID= LIVE_DIR=
    return 0
}

# The X window of a process, once it has one: waits up to 10 s.
live_window_of() {
    local pid=$1 window
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1 || true)
        [[ -n $window ]] && { echo "$window"; return 0; }
        sleep 0.05
    done
    return 1
}

# Starts sndshow with a time limit, in the background; sets LIVE_SHOW_PID to the program's own
# process (not the timeout's). Usage: live_start_show LIMIT OUT ERR COMMAND...
live_start_show() {
    local limit=$1 out=$2 err=$3
    shift 3
    timeout "$limit" "$@" >"$out" 2>"$err" &
    local guard=$!
    LIVE_SHOW_PID=
    for _ in $(seq 100); do
        LIVE_SHOW_PID=$(pgrep -P "$guard" | head -1 || true)
        [[ -n $LIVE_SHOW_PID ]] && return 0
        sleep 0.02
    done
    return 1
}

# Ends a show the way SIGTERM does (it holds Esc), waiting up to 10 s.
live_end_show() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
