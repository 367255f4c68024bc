#!/usr/bin/env bash
# The show on a desktop: a real SDL window under Xvfb, real capture and playback through a real
# PulseAudio server. Usage: live_test.sh SNDSHOW CASE CLOSE_WINDOW, where CLOSE_WINDOW is the
# helper that asks a window to close, and CASE is one of
#   capture   claps played into the sound server change the pictures; the window shows them
#             in their colours at 4:3, letterboxed; Esc ends the show with status 0
#   file      a stereo file is played into the sound server as it is, the card hears its mono
#             mix, and it drives the show to its end
#   mixed     a file or the demo, with a capture device mixed in: claps captured move the show
#   load      a file played while every processor is busy has no gaps
#   lost      the capture device goes away during the show and comes back
#   lost-named  a device named with --device goes away: it is waited for, not replaced
#   named     of two devices with one description, the second is heard as listed ("NAME (2)");
#             a name that is not listed ends the run with a message
#   sdl-capture  where PulseAudio is not SDL's sound system, SDL's own capture (its disk
#             driver reading a file) moves the show
#   monitor   --device monitor hears what the default output plays, not the default input, on
#             PulseAudio and on PipeWire's PulseAudio service (when PipeWire is installed)
#   ending    closing the window and SIGTERM end the show its own way; --list-devices lists
#             the monitor
#   failures  no display; no capture device; no output device for a file
#   video     a window run's video (.mp4) of claps captured, and (.mkv) of a file input: what the window
#             showed with what the card heard, in step
set -euo pipefail
sndshow=$(realpath "$1")
case_name=$2
close_window=${3:+$(realpath "$3")}
here=$(dirname "$0")
source "$here/live_env.sh"
trap stop_all EXIT
not_run=  # a part of the case that cannot run here, which makes it skipped (status 77)


top_left_is() {  # top_left_is WINDOW SLIDE X Y: the window shows slide N's colour at (X, Y)
    window_shot "$1" "$live_work/now.png" && [[ $(pixel_hex "$live_work/now.png" "$3" "$4") == $(screen_hex "${slide_colours[$2]}") ]]
}

wait_for_window() {
    wait_for 10 window_exists || { echo "FAIL: no window appeared" >&2; cat "$live_work/err" >&2; exit 1; }
    window=$(find_window)
}

case $case_name in
capture)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    start_show --screenshot "$live_work/last.png"
    wait_for_window
    xdotool windowmove "$window" 0 0 windowsize "$window" 800 480
    # Silence reads 128, a rise of more than 80 from the 0 the show starts from: picture 1.
    wait_for 5 top_left_is "$window" 1 240 120 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }

    window_shot "$window" "$live_work/wide.png"
    check "picture fills the height at 4:3, centred (800 x 480 window)" "640x480+80+0" \
        "$(convert "$live_work/wide.png" -format '%@' info:)"
    check "top-left quarter" "$(screen_hex "${slide_colours[1]}")" "$(pixel_hex "$live_work/wide.png" 240 120)"
    check "top-right quarter" "0000ff" "$(pixel_hex "$live_work/wide.png" 560 120)"
    check "bottom-left quarter" "00ff00" "$(pixel_hex "$live_work/wide.png" 240 360)"
    check "bottom-right quarter" "ff0000" "$(pixel_hex "$live_work/wide.png" 560 360)"
    check "black bars" "000000 000000" "$(pixel_hex "$live_work/wide.png" 40 240) $(pixel_hex "$live_work/wide.png" 760 240)"
    check "the title carries the input meter" "1" "$(xdotool getwindowname "$window" | grep -c 'sndshow  input \[')"

    for slide in 2 3; do
        # Claps further apart than 0.35 s: closer, the mixer takes the second for the first's echo.
        sleep 0.4
        paplay "$live_work/clap.wav"
        wait_for 5 top_left_is "$window" "$slide" 240 120 || { echo "FAIL: a clap did not bring picture $slide" >&2; failed=1; }
    done
    sleep 0.3
    check "one clap, one picture" "$(screen_hex "${slide_colours[3]}")" \
        "$(window_shot "$window" "$live_work/now.png" && pixel_hex "$live_work/now.png" 240 120)"

    xdotool windowsize "$window" 640 600
    letterboxed_at() {
        window_shot "$window" "$live_work/tall.png" && [[ $(convert "$live_work/tall.png" -format '%@' info:) == "$1" ]]
    }
    wait_for 5 letterboxed_at 640x480+0+60 ||
        { echo "FAIL: picture not letterboxed at 640 x 600: $(convert "$live_work/tall.png" -format '%@' info:)" >&2; failed=1; }

    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    check "the card answered" "Sound Board INIT O.K." "$(cat "$live_work/out")"
    check "screenshot of the last picture" "$(screen_hex "${slide_colours[3]}") 320x200" \
        "$(pixel_hex "$live_work/last.png" 80 50) $(identify -format '%wx%h' "$live_work/last.png")"
    ;;
file)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    # Tone, clap, tone, clap, tone: 1.24 s at 44.1 kHz. The tone is inverted in the right
    # channel, so the card (which hears the mean of the channels) hears only the claps, while
    # the left channel less the right is the tone, twice over, only where the file is played as
    # stereo. Each clap lasts 20 ms, so that a show thread held up for a few milliseconds on a
    # busy machine still hears it.
    tone="synth 0.4 sine 300 sine 300 0 50 vol 0.2"
    sox -n -r 44100 -c 2 -b 16 "$live_work/song.wav" $tone : synth 0.02 square 250 vol 0.9 : $tone \
        : synth 0.02 square 250 vol 0.9 : $tone 2>/dev/null
    parec --raw --format=s16le --channels=2 --rate=48000 --latency-msec=20 >"$live_work/heard.raw" &
    live_pids+=($!)

    start_show --input "$live_work/song.wav" --screenshot "$live_work/last.png"
    wait_for_show
    check "the show ends with the file" "0" "$status"
    check "two claps, two more pictures" "$(screen_hex "${slide_colours[3]}")" "$(pixel_hex "$live_work/last.png" 80 50)"
    heard() {  # heard REMIX: loud or quiet, as the recorded channels mixed so sound
        sox -t raw -r 48000 -e signed -b 16 -c 2 "$live_work/heard.raw" -n remix "$1" stat 2>&1 |
            awk '/RMS +amplitude/ {print ($3 > 0.1) ? "loud" : "quiet"}'
    }
    check "the file was played into the sound server" "loud" "$(heard 1,2)"
    check "... in stereo" "loud" "$(heard 1,2v-1)"
    ;;
mixed)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    # A second input, as a microphone would be: the monitor of a sink of its own.
    pactl load-module module-null-sink sink_name=mic rate=48000 sink_properties=device.description=Mic >/dev/null
    # A tone 60 dB down, below what the gain can raise near a loud rise: on a loaded machine the
    # played file's heard position can jump (a callback places it earlier), and a tone raised
    # until its steps near the rise of 80 then rises by more at the jump (traced: a jump from
    # -272 to 325 of a tone of 327 brought a picture of its own). It lasts 8 s because the claps
    # must come while it plays: the first paplay into the new sink takes 1.5-2.0 s (the idle
    # null sink's latency), so the second clap is sent 2.6 s after the show starts on an idle
    # machine, and the show's start, the window shots and paplay take seconds longer on a
    # loaded one.
    sox -n -r 44100 -c 1 -b 16 "$live_work/quiet.wav" synth 8 sine 300 vol 0.001
    start_show --input "$live_work/quiet.wav" --device 'Monitor of Mic' --screenshot "$live_work/last.png"
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    check "the machine says what the card hears" "1" "$(grep -c "listening to 'Monitor of Mic', mixed with the sound played" "$live_work/err")"
    for slide in 2 3; do
        sleep 0.4  # claps further apart than the mixer's echo (see capture)
        paplay -d mic "$live_work/clap.wav"
        wait_for 3 top_left_is "$window" "$slide" 80 50 || { echo "FAIL: a captured clap did not bring picture $slide" >&2; failed=1; }
    done
    wait_for_show
    check "the show still ends with the file" "0" "$status"
    check "on the picture the claps brought" "$(screen_hex "${slide_colours[3]}")" "$(pixel_hex "$live_work/last.png" 80 50)"

    # The demo with the default input, as demo.sh runs it.
    start_show --demo --device default
    wait_for_window
    check "the demo hears the default input too" "1" \
        "$(grep -c "listening to the default input ('Monitor of Null Output'), mixed with the sound played" "$live_work/err")"
    xdotool key Escape
    wait_for_show
    check "Esc ends the demo" "0" "$status"
    ;;
load)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    # Twice as many busy loops as processors, at the show's own priority.
    for ((n = 0; n < 2 * $(nproc); n++)); do
        timeout 30 sh -c 'while :; do :; done' &
        live_pids+=($!)
    done
    sox -n -r 44100 -c 2 -b 16 "$live_work/tone.wav" synth 8 sine 440 vol 0.5
    parec --raw --format=s16le --channels=1 --rate=48000 --latency-msec=20 >"$live_work/heard.raw" &
    live_pids+=($!)
    start_show --input "$live_work/tone.wav"
    # The server holds a new stream back up to 1.6 s: the show ended 10.1 to 10.5 s after its
    # start in every run measured (2 and 15 processors, idle and beside stress-ng).
    wait_for 15 show_ended || true
    wait_for_show
    check "the show ends with the file" "0" "$status"
    # A gap: a run of at least 10 frames (0.2 ms) of silence between the tone's first and
    # last loud frames. Each is listed with its length and its time in the tone.
    gaps=$(perl -e '
        local $/; my @v = unpack("s<*", <STDIN>);
        my @loud = grep { abs($v[$_]) > 1000 } 0 .. $#v;
        my ($run, @gaps) = (0);
        for my $i ($loud[0] .. $loud[-1]) {
            if (abs($v[$i]) < 30) { $run++; next }
            push @gaps, sprintf("%.1f ms at %.2f s", $run / 48, ($i - $loud[0]) / 48000) if $run >= 10;
            $run = 0;
        }
        printf "%.1f s of tone, %d gaps%s\n", ($loud[-1] - $loud[0]) / 48000, scalar @gaps, @gaps ? ": " . join(", ", @gaps) : "";
    ' <"$live_work/heard.raw")
    check "the whole tone played without a gap" "8.0 s of tone, 0 gaps" "$gaps"
    ;;
video)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    start_show --disk-rate 0 --gain 0 --video "$live_work/capture.mp4" --video-size 320x240
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    for slide in 2 3 4; do
        paplay "$live_work/clap.wav"
        wait_for 5 top_left_is "$window" "$slide" 80 50 || { echo "FAIL: a clap did not bring picture $slide" >&2; failed=1; }
        sleep 0.2
    done
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    check "the capture's video is whole" "h264 aac" \
        "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$live_work/capture.mp4" | tr '\n' ' ' | sed 's/ $//')"
    "$here/video_sync.sh" "$live_work/capture.mp4" 3 || failed=1

    # A file input: two claps (a rise each) in a quiet tone, played aloud while the window shows
    # the show.
    sox -n -r 44100 -c 1 -b 16 "$live_work/song.wav" synth 0.4 sine 300 vol 0.02 : synth 0.02 square 25 vol 0.9 \
        : synth 0.4 sine 300 vol 0.02 : synth 0.02 square 25 vol 0.9 : synth 0.4 sine 300 vol 0.02
    start_show --disk-rate 0 --gain 0 --input "$live_work/song.wav" --video "$live_work/file.mkv" --video-size 320x240
    wait_for_show
    check "the show ends with the file" "0" "$status"
    # The 1.24 s file, once the server has let the stream start (it holds a new one back up to
    # 1.6 s): 1.9 to 2.8 s measured on 2 and 15 processors, idle and beside stress-ng.
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$live_work/file.mkv")
    check "the file's video lasts from the window's start to the file's end" "1" \
        "$(awk -v d="$duration" 'BEGIN { print (d >= 1.24 && d < 4) ? 1 : 0 }')"
    "$here/video_sync.sh" "$live_work/file.mkv" 2 || failed=1
    ;;
monitor)
    start_display
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    for server in pulseaudio pipewire; do
        first_of_round=${#live_pids[@]}
        if [[ $server == pulseaudio ]]; then
            start_sound_server
        else
            start_pipewire_server || { (($? == 2)) && not_run="PipeWire is not installed" && continue; exit 1; }
        fi
        # The default input is another sink's monitor, as a microphone would be.
        pactl load-module module-null-sink sink_name=mic rate=48000 sink_properties=device.description=Mic >/dev/null
        wait_for 5 pactl set-default-source mic.monitor 2>/dev/null
        start_show --device monitor
        wait_for_window
        wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: $server: picture 1 never showed" >&2; failed=1; }
        check "$server: says what it listens to" "1" "$(grep -c "listening to what the default output plays ('Monitor of " "$live_work/err")"
        paplay -d mic "$live_work/clap.wav"
        sleep 0.5
        check "$server: a clap into the default input is not heard" "$(screen_hex "${slide_colours[1]}")" \
            "$(window_shot "$window" "$live_work/now.png" && pixel_hex "$live_work/now.png" 80 50)"
        for slide in 2 3; do
            paplay "$live_work/clap.wav"
            wait_for 5 top_left_is "$window" "$slide" 80 50 ||
                { echo "FAIL: $server: a clap played through the default output did not bring picture $slide" >&2; failed=1; }
            sleep 0.3
        done
        xdotool key Escape
        wait_for_show
        check "$server: Esc ends the show" "0" "$status"
        # This round's servers go; the next round starts its own.
        for pid in "${live_pids[@]:first_of_round}"; do
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
    done
    ;;
lost)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    start_show
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    pactl unload-module module-null-sink
    wait_for 5 grep -q 'lost the default input' "$live_work/err" || { echo "FAIL: the loss went unnoticed" >&2; failed=1; }
    sleep 0.3
    check "the show runs on in silence" "running $(screen_hex "${slide_colours[1]}")" \
        "$(kill -0 "$show_pid" && echo running) $(window_shot "$window" "$live_work/now.png" && pixel_hex "$live_work/now.png" 80 50)"
    pactl load-module module-null-sink sink_name=vsink rate=48000 >/dev/null
    pactl set-default-sink vsink
    pactl set-default-source vsink.monitor
    wait_for 5 grep -q 'capturing from the default input again' "$live_work/err" ||
        { echo "FAIL: the input did not come back" >&2; failed=1; }
    # A fresh null sink's monitor may take a moment to deliver its first block (0.9 to 1.9 s;
    # the claps moved the show within 2.3 s in every run measured).
    clap_moves_on() {
        paplay "$live_work/clap.wav"
        sleep 0.2
        ! top_left_is "$window" 1 80 50
    }
    wait_for 8 clap_moves_on ||
        { echo "FAIL: claps did not reach the show after the input came back" >&2; failed=1; }
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    ;;
lost-named)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    add_mic() {
        mic_module=$(pactl load-module module-null-sink sink_name=mic rate=48000 sink_properties=device.description=Mic)
    }
    add_mic
    start_show --device 'Monitor of Mic'
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    pactl unload-module "$mic_module"
    wait_for 5 grep -q "lost 'Monitor of Mic'; the card hears silence until it is back" "$live_work/err" ||
        { echo "FAIL: the loss went unnoticed" >&2; failed=1; }
    # Two tries to open it again pass (one a second); a clap on the default input must not
    # reach the show.
    sleep 2.2
    paplay "$live_work/clap.wav"
    sleep 0.3
    check "the show waits, hearing nothing else" "running 0 $(screen_hex "${slide_colours[1]}")" \
        "$(kill -0 "$show_pid" && echo running) $(grep -c 'again' "$live_work/err") $(window_shot "$window" "$live_work/now.png" && pixel_hex "$live_work/now.png" 80 50)"
    add_mic
    wait_for 5 grep -q "capturing from 'Monitor of Mic' again" "$live_work/err" ||
        { echo "FAIL: the device did not come back" >&2; failed=1; }
    clap_moves_on() {
        paplay -d mic "$live_work/clap.wav"
        sleep 0.2
        ! top_left_is "$window" 1 80 50
    }
    wait_for 8 clap_moves_on || { echo "FAIL: claps did not reach the show after the device came back" >&2; failed=1; }
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    ;;
named)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    make_clap "$live_work/clap.wav"
    for mic in mic1 mic2; do
        pactl load-module module-null-sink sink_name=$mic rate=48000 sink_properties=device.description=Mic >/dev/null
    done
    check "--list-devices tells them apart" "Monitor of Mic|Monitor of Mic (2)" \
        "$("$sndshow" --list-devices | grep -o 'Monitor of Mic.*' | paste -sd'|')"
    start_show --device 'Monitor of Mic (2)'
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    paplay -d mic1 "$live_work/clap.wav"
    sleep 0.3
    check "a clap on the first is not heard" "$(screen_hex "${slide_colours[1]}")" \
        "$(window_shot "$window" "$live_work/now.png" && pixel_hex "$live_work/now.png" 80 50)"
    clap_moves_on() {
        paplay -d mic2 "$live_work/clap.wav"
        sleep 0.2
        ! top_left_is "$window" 1 80 50
    }
    wait_for 5 clap_moves_on || { echo "FAIL: a clap on the second did not move the show" >&2; failed=1; }
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"

    start_show --device 'Monitor of Nothing'
    wait_for_show
    check "an unknown device: status 1" "1" "$status"
    check "... naming it and --list-devices" "1" \
        "$(grep -c "cannot open capture device 'Monitor of Nothing'.*--list-devices" "$live_work/err")"
    check "... and no window opened" "" "$(find_window)"
    ;;
sdl-capture)
    start_display
    make_slides "$live_work/slides"
    # SDL's disk driver captures from a raw file, of the format asked for, as fast as real time.
    sox -n -r 48000 -c 1 -b 16 -e signed -t raw "$live_work/in.raw" synth 1.5 sine 300 vol 0.01 \
        : synth 0.02 square 25 vol 0.9 : synth 20 sine 300 vol 0.01
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=$live_work/in.raw SDL_DISKAUDIOFILE=/dev/null
    start_show --gain 0
    wait_for_window
    wait_for 5 top_left_is "$window" 1 80 50 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    # The clap is 1.5 s into the file.
    wait_for 5 top_left_is "$window" 2 80 50 || { echo "FAIL: the captured clap did not bring picture 2" >&2; failed=1; }
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    check "it listened to SDL's default input" "1" "$(grep -c 'listening to the default input' "$live_work/err")"
    ;;
ending)
    start_display
    start_sound_server
    make_slides "$live_work/slides"
    listing=$("$sndshow" --list-devices)
    check "--list-devices lists the monitor" "1" "$(grep -c 'Monitor of Null Output' <<<"$listing")"
    check "--list-devices says how to pick one" "yes" "$(grep -q -- "--device 'NAME'" <<<"$listing" && echo yes)"

    start_show
    wait_for_window
    sleep 0.2
    kill -TERM "$show_pid"
    wait_for_show
    check "SIGTERM ends the show with status 0" "0" "$status"
    check "in text mode, having said nothing more" "Sound Board INIT O.K." "$(cat "$live_work/out")"

    start_show
    wait_for_window
    sleep 0.2
    "$close_window" "$window"
    wait_for_show
    check "closing the window ends the show with status 0" "0" "$status"

    # A slow disk: at 100 bytes a second a slide takes 650 s to read. Closing the window during
    # the read ends the show once the picture is in, not when the disk would have read it.
    start_show --disk-rate 100
    wait_for_window
    sleep 0.2
    "$close_window" "$window"
    wait_for_show
    check "closing the window while a slow disk reads ends the show with status 0" "0" "$status"
    ;;
failures)
    make_slides "$live_work/slides"
    status=0
    (cd "$live_work/slides" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$sndshow") \
        >"$live_work/out" 2>"$live_work/err" || status=$?
    check "no display: status 1" "1" "$status"
    check "no display: one line, naming --headless" "1 1" "$(wc -l <"$live_work/err") $(grep -c -- '--headless' "$live_work/err")"

    # A DISPLAY or WAYLAND_DISPLAY that no server answers on (a stale one, say): SDL would draw
    # off screen, and the show would play unseen. (Without XDG_RUNTIME_DIR libwayland adds a
    # line of its own.)
    mkdir -p -m 700 "$live_work/run"
    unreachable=300
    while [[ -e /tmp/.X11-unix/X$unreachable || -e /tmp/.X$unreachable-lock ]]; do ((++unreachable)); done
    for display in "DISPLAY=:$unreachable" "WAYLAND_DISPLAY=sndshow-nowhere-$$"; do
        status=0
        (cd "$live_work/slides" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$live_work/run" "$display" timeout 10 "$sndshow") \
            >"$live_work/out" 2>"$live_work/err" || status=$?
        check "$display, unreachable: status 1" "1" "$status"
        # (LeakSanitizer adds the suppressions it used, for SDL's D-Bus, in a sanitizer build.)
        check "$display, unreachable: one line naming it and --headless" "1 1 1" \
            "$(grep -c '^sndshow:' "$live_work/err") $(grep -c -- "${display%%=*}='${display#*=}'" "$live_work/err") $(grep -c -- '--headless' "$live_work/err")"
    done

    # A display but no sound server: no capture device, so the card is absent.
    start_display
    export HOME=$live_work/home XDG_RUNTIME_DIR=$live_work/run PULSE_SERVER=unix:$live_work/nothing-here
    mkdir -p "$HOME"
    status=0
    (cd "$live_work/slides" && SDL_AUDIODRIVER=pulseaudio timeout 10 "$sndshow") >"$live_work/out" 2>"$live_work/err" || status=$?
    check "no capture device: the show's failure status" "1" "$status"
    check "no capture device: the show says so" "1" "$(grep -c "^Sound Board ERRROR(Can't INIT)" "$live_work/err")"
    check "no capture device: the machine says why" "1" "$(grep -c 'the sound card is absent' "$live_work/err")"
    check "no capture device: no window opened" "" "$(find_window)"

    # ... and a file input, with nothing to play it on, plays silently in real time.
    sox -n -r 8000 -c 1 -b 16 "$live_work/song.wav" synth 0.3 sine 300 vol 0.02 : synth 0.02 square 250 vol 0.9 \
        : synth 0.3 sine 300 vol 0.02
    status=0
    (cd "$live_work/slides" && SDL_AUDIODRIVER=pulseaudio timeout 10 "$sndshow" --gain 0 --input "$live_work/song.wav" \
        --screenshot "$live_work/last.png") >"$live_work/out" 2>"$live_work/err" || status=$?
    check "no output device: the show ends with the file" "0" "$status"
    check "no output device: the machine says so" "1" "$(grep -c 'playing the sound silently in real time' "$live_work/err")"
    check "no output device: the clap still counts" "$(screen_hex "${slide_colours[2]}")" "$(pixel_hex "$live_work/last.png" 80 50)"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
if [[ $failed -ne 0 ]]; then
    echo "--- stdout" >&2; cat "$live_work/out" >&2
    echo "--- stderr" >&2; cat "$live_work/err" >&2
fi
# What passed ran, but a part that could not run makes the case skipped, not passed.
if [[ $failed -eq 0 && -n $not_run ]]; then
    echo "skipped in part: $not_run" >&2
    exit 77
fi
exit "$failed"
