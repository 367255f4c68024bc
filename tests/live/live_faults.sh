#!/usr/bin/env bash
# Faults in a live show: a real SDL window under Xvfb, real capture through a real PulseAudio
# server. Usage: live_faults.sh SNDSHOW CASE, where CASE is one of
#   server-killed   the sound server is killed during the show: the show runs on in silence,
#                   the title says the input is lost, capture comes back with a new server,
#                   claps move it on, Esc ends it
#   esc-no-server   with the sound server killed, Esc still ends the show, status 0
#   server-killed-file  the server killed while a file plays: the show says so, and the card
#                   hears the file on, silently, to its end
#   picture-deleted a picture deleted during the show: the show's message, status 1, and the
#                   window closes
#   stalled-esc     the default source is a pipe whose writer sends a second of sound and
#   stalled-term    stops: Esc, or SIGTERM, still ends the show promptly, status 0
set -Eeuo pipefail
sndshow=$(realpath "$1")
case_name=$2
here=$(dirname "$0")
source "$here/live_env.sh"
trap stop_all EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

got_window() {
    window=$(find_window) && [[ -n $window ]]
}
wait_for_window() {
    wait_for 10 got_window || { echo "FAIL: no window appeared" >&2; cat "$live_work/err" >&2; exit 1; }
}
top_left_is() {  # top_left_is SLIDE: the window shows slide N's colour in its top-left quarter
    window_shot "$window" "$live_work/now.png" && [[ $(pixel_hex "$live_work/now.png" 80 50) == $(screen_hex "${slide_colours[$1]}") ]]
}
clap() {
    paplay "$live_work/clap.wav"
}
# Kills the sound server outright (start_sound_server runs it under timeout(1): the server is
# that process's child).
kill_sound_server() {
    local limiter=${live_pids[$server_index]} server
    server=$(pgrep -P "$limiter")
    kill -KILL "$server"
    wait_for 5 sh -c "! kill -0 $server 2>/dev/null"
}
restart_sound_server() {
    start_sound_server
    server_index=$((${#live_pids[@]} - 1))
}
# The show stands on slide N and is still running.
running_on() {
    kill -0 "$show_pid" 2>/dev/null && top_left_is "$1"
}

start_display
start_sound_server
server_index=$((${#live_pids[@]} - 1))
make_slides "$live_work/slides"
make_clap "$live_work/clap.wav"

case $case_name in
server-killed)
    start_show
    wait_for_window
    wait_for 5 top_left_is 1 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    kill_sound_server
    sleep 1
    check "the show runs on in silence" "yes" "$(running_on 1 && echo yes)"
    # The title, all a user started from the menu sees, says so; and shows the meter once the
    # input is back.
    title_says() { xdotool getwindowname "$window" | grep -q -- "$1"; }
    wait_for 5 title_says 'input lost' || { echo "FAIL: the title does not say the input is lost: $(xdotool getwindowname "$window")" >&2; failed=1; }
    restart_sound_server
    wait_for 10 grep -q 'again' "$live_work/err" || { echo "FAIL: capture did not come back" >&2; failed=1; }
    wait_for 5 title_says 'sndshow  input \[' || { echo "FAIL: the title has no meter again: $(xdotool getwindowname "$window")" >&2; failed=1; }
    clap_moves_on() {
        clap
        sleep 0.2
        ! top_left_is 1
    }
    # A new server's null sink delivers its monitor's first block after 0.9 to 1.9 s (the claps
    # moved the show within 1.7 s in every run measured).
    wait_for 8 clap_moves_on || { echo "FAIL: claps did not reach the show after the server came back" >&2; failed=1; }
    xdotool key Escape
    wait_for_show
    check "Esc ends the show" "0" "$status"
    ;;
server-killed-file)
    # Claps at 1 s and 4 s of a 6 s file, at the card's unity gain: pictures 2 and 3.
    sox -n -r 8000 -c 1 -b 16 "$live_work/song.wav" synth 1 sine 300 vol 0.02 : synth 0.02 square 250 vol 0.9 \
        : synth 2.98 sine 300 vol 0.02 : synth 0.02 square 250 vol 0.9 : synth 1.98 sine 300 vol 0.02
    start_show --gain 0 --input "$live_work/song.wav"
    wait_for_window
    wait_for 10 top_left_is 2 || { echo "FAIL: the first clap did not bring picture 2" >&2; failed=1; }
    kill_sound_server
    wait_for 5 grep -q 'lost the sound output; the sound plays on silently' "$live_work/err" ||
        { echo "FAIL: the lost output was not told" >&2; failed=1; }
    wait_for 10 top_left_is 3 || { echo "FAIL: the clap after the loss did not bring picture 3" >&2; failed=1; }
    wait_for_show
    check "the show ends with the file" "0" "$status"
    ;;
esc-no-server)
    start_show
    wait_for_window
    wait_for 5 top_left_is 1 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    kill_sound_server
    sleep 0.5
    xdotool key Escape
    wait_for_show
    check "Esc ends the show without a sound server" "0" "$status"
    ;;
picture-deleted)
    start_show
    wait_for_window
    wait_for 5 top_left_is 1 || { echo "FAIL: picture 1 never showed" >&2; failed=1; }
    rm "$live_work/slides/3.BMP"
    # Claps until the show wants 3.BMP: picture 2, then the end.
    clap_until_ended() {
        clap
        sleep 0.2
        show_ended
    }
    wait_for 15 clap_until_ended || true
    wait_for_show
    check "a deleted picture ends the show with status 1" "1" "$status"
    check "the show's message names it" "ファイルは開けませんでした。:3.BMP" "$(LC_ALL=C.UTF-8 iconv -f UTF-8 -t UTF-8 "$live_work/out" | tail -c 200 | tr -d '\n' | sed 's/^.*INIT O.K.//')"
    check "the window closes" "gone" "$(window_exists && echo there || echo gone)"
    ;;
stalled-esc | stalled-term)
    # PulseAudio makes the FIFO; it delivers only what is written into it.
    fifo=$live_work/capture.fifo
    pactl load-module module-pipe-source source_name=pipe file="$fifo" format=s16le rate=48000 channels=1 >/dev/null
    pactl set-default-source pipe
    sox -n -r 48000 -c 1 -b 16 -e signed -t raw "$live_work/noise.raw" synth 1 whitenoise vol 0.5
    start_show
    wait_for_window
    timeout 5 sh -c 'cat "$1" >"$2"' sh "$live_work/noise.raw" "$fifo"
    sleep 0.5
    check "the show runs on after the stream stopped" "yes" "$(kill -0 "$show_pid" 2>/dev/null && echo yes)"
    if [[ $case_name == stalled-esc ]]; then
        xdotool key Escape
    else
        kill -TERM "$(pgrep -P "$show_pid")"
    fi
    # A hang, not a slow end, is the fault: a sanitizer build on a loaded machine takes seconds.
    wait_for 10 show_ended || true
    check "the show ends within 10 s of ${case_name#stalled-}" "ended" "$(show_ended && echo ended || echo running)"
    wait_for_show
    check "it ends with status 0" "0" "$status"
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
exit $failed
