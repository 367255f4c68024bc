# Shared by the window tests and benchmarks: a private X display (Xvfb), a private PulseAudio
# server whose default source is the monitor of a null sink, and slides with known colours.
# Source it, then call start_display and start_sound_server; everything started is stopped
# and removed by stop_all, which the caller's EXIT trap must run.

live_work=$(mktemp -d "${TMPDIR:-/tmp}/sndshow-live.XXXXXX")
live_pids=()
# The servers end by themselves after this many seconds, should the caller be killed before
# its trap runs.
live_time_limit=${live_time_limit:-90}

stop_all() {
    local pid
    for pid in "${live_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${live_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$live_work"
}

# Waits up to $1 seconds for a command to succeed. The waits for what a user sees at once (a
# window, a picture after a clap, a message) allow 5 or 10 s: they catch a show that never
# answers, while how soon it answers is video_sync.sh's and the benchmarks' to measure. On 2 and
# 15 processors, idle and beside stress-ng (load average 25 to 85), the longest of them took
# 0.8 s, a picture after a clap 0.3 s.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

start_display() {
    local number_file=$live_work/display
    : >"$number_file"
    timeout "$live_time_limit" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >"$live_work/xvfb.log" 2>&1 &
    live_pids+=($!)
    wait_for 10 test -s "$number_file" || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$number_file")"
}

start_sound_server() {
    export HOME=$live_work/home XDG_RUNTIME_DIR=$live_work/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/native
    cat >"$live_work/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native
load-module module-null-sink sink_name=vsink rate=48000
set-default-sink vsink
set-default-source vsink.monitor
PA
    timeout "$live_time_limit" pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$live_work/pulse.pa" >"$live_work/pulse.log" 2>&1 &
    live_pids+=($!)
    wait_for 10 pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$live_work/pulse.log" >&2; return 1; }
}

# A private PipeWire server with its PulseAudio service and session manager (which links
# streams to devices), on a D-Bus of its own, and the same null sink as start_sound_server's as
# the default output and its monitor as the default input. Returns 2 when PipeWire is not
# installed.
start_pipewire_server() {
    local program
    for program in pipewire pipewire-pulse wireplumber dbus-daemon; do
        command -v "$program" >/dev/null || return 2
    done
    export HOME=$live_work/home XDG_RUNTIME_DIR=$live_work/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    timeout "$live_time_limit" dbus-daemon --session --nofork --print-address=3 3>"$live_work/bus" >/dev/null 2>&1 &
    live_pids+=($!)
    wait_for 5 test -s "$live_work/bus" || { echo "D-Bus did not start" >&2; return 1; }
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$live_work/bus")
    for program in pipewire pipewire-pulse wireplumber; do
        timeout "$live_time_limit" "$program" >"$live_work/$program.log" 2>&1 &
        live_pids+=($!)
        [[ $program == wireplumber ]] || wait_for 5 test -S "$XDG_RUNTIME_DIR/${program/pipewire-pulse/pulse/native}" ||
            wait_for 5 test -S "$XDG_RUNTIME_DIR/pipewire-0"
    done
    wait_for 10 pactl info >/dev/null 2>&1 || { echo "PipeWire's PulseAudio service did not start" >&2; return 1; }
    pactl load-module module-null-sink sink_name=vsink rate=48000 >/dev/null
    wait_for 5 pactl set-default-sink vsink 2>/dev/null && wait_for 5 pactl set-default-source vsink.monitor 2>/dev/null
}

# The top-left quarter of slide N has colour slide_colours[N] (8-bit RGB); the other quarters
# are blue, green and red, so that no edge of a picture is black.
slide_colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff ffffff ff8000 8000ff 008080)

# The colour the screen shows for an 8-bit component: the loader keeps its top 6 bits, the
# DAC spreads them back to 8.
screen_hex() {
    local hex=$1 out="" i v
    for i in 0 2 4; do
        v=$((16#${hex:i:2} >> 2))
        out+=$(printf '%02x' $(((v << 2) | (v >> 4))))
    done
    echo "$out"
}

# Writes 0.BMP to 9.BMP into a folder: 320 x 200, 8 bits a pixel, 256 colours, bottom-up rows.
make_slides() {
    local folder=$1 n
    mkdir -p "$folder"
    for n in 0 1 2 3 4 5 6 7 8 9; do
        perl -e '
            my ($top_left, $path) = @ARGV;
            my @colours = (hex(substr($top_left, 0, 2)), hex(substr($top_left, 2, 2)), hex(substr($top_left, 4, 2)));
            my $header = "BM" . pack("VvvV", 65078, 0, 0, 1078)
                . pack("VVVvvVVVVVV", 40, 320, 200, 1, 8, 0, 64000, 2835, 2835, 256, 0);
            my $table = pack("C4", $colours[2], $colours[1], $colours[0], 0)
                . pack("C4", 255, 0, 0, 0) . pack("C4", 0, 255, 0, 0) . pack("C4", 0, 0, 255, 0)
                . ("\0" x (252 * 4));
            my $rows = "";
            for my $r (0 .. 199) {            # file row r is screen row 199 - r
                my $y = 199 - $r;
                $rows .= $y < 100 ? ("\0" x 160) . ("\1" x 160) : ("\2" x 160) . ("\3" x 160);
            }
            open(my $f, ">:raw", $path) or die "$path: $!";
            print $f $header, $table, $rows;
        ' "${slide_colours[n]}" "$folder/$n.BMP"
    done
}

# A clap the show takes for one loud sound: a single steep rise to nine tenths of full scale,
# held for 20 ms, in a little silence (sound servers may drop a stream of a few samples).
make_clap() {
    sox -n -r 48000 -c 1 -b 16 "$1" synth 0.02 square 25 vol 0.9 pad 0.05 0.1
}

# The id of the window whose class is sndshow, once there is one.
find_window() {
    # Only a mapped window: SDL may make and drop a hidden one of the same class first. sed
    # reads every line, where head would leave xdotool to die of SIGPIPE under pipefail.
    xdotool search --onlyvisible --classname '^sndshow$' 2>/dev/null | sed -n 1p
}
window_exists() {
    [[ -n $(find_window) ]]
}

# A screenshot of a window as PNG.
window_shot() {
    xwd -id "$1" -silent >"$live_work/shot.xwd" && convert "xwd:$live_work/shot.xwd" "$2"
}

# The colour of one pixel of a PNG, as rrggbb in lower case.
pixel_hex() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}

# Checks and the show in the background, for the test scripts that source this file.
failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: expected '$2', got '$3'" >&2
        failed=1
    fi
}

# Starts sndshow in the background in the slides folder; its output goes to $live_work/out
# and $live_work/err, its pid to $show_pid. A show still running after 30 s is stopped: the
# longest case, 8 s of tone under load, ends by itself after about 10.5 s.
start_show() {
    (cd "$live_work/slides" && exec timeout -s INT 30 "$sndshow" "$@" >"$live_work/out" 2>"$live_work/err") &
    show_pid=$!
    live_pids+=("$show_pid")
}

# Waits for the show to end and sets $status to its exit status: within 10 s, where the
# longest wait measured was 3.8 s (the mixed case's 4 s file).
show_ended() {
    ! kill -0 "$show_pid" 2>/dev/null
}
wait_for_show() {
    status=0
    wait_for 10 show_ended || { status=timeout; return; }
    wait "$show_pid" || status=$?
}
