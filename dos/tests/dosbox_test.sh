#!/usr/bin/env bash
# SNDSHOW.COM in DOSBox under a private Xvfb.
#   dosbox_test.sh console|no_card|slide COM_DIR SCREEN_CHECK
# COM_DIR holds SNDSHOW.COM and the helpers ERR2FILE.COM (standard error to a file) and
# VIDMODE.COM (prints the video mode); SCREEN_CHECK is dos_screen_check.
# Every run of DOSBox is bounded by timeout, and everything started here is stopped on exit.
set -euo pipefail

case_name=${1:?case}
com_dir=${2:?directory of the .COM files}
screen_check=${3:?dos_screen_check}

dosbox_seconds=30
# Xvfb is bounded too, so that even a test killed from outside leaves nothing running for long.
xvfb_seconds=110

for tool in dosbox Xvfb xdotool iconv timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed; scripts/install-deps.sh installs it" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sndshow-dos.XXXXXX")
xvfb_pid=
dosbox_pid=
cleanup() {
    [[ -n $dosbox_pid ]] && kill "$dosbox_pid" 2>/dev/null && wait "$dosbox_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/c" "$work/captures" "$work/home"
cp "$com_dir/SNDSHOW.COM" "$com_dir/ERR2FILE.COM" "$com_dir/VIDMODE.COM" "$work/c/"

# STATUS FILE: writes the exit status of the last program, 0, 1 or 2 (for 2 and above), to FILE.
# A redirection on a line whose IF fails still creates its file, so the batch jumps instead.
printf '%s\r\n' '@ECHO OFF' 'IF ERRORLEVEL 2 GOTO two' 'IF ERRORLEVEL 1 GOTO one' 'ECHO 0>%1' 'GOTO end' \
    ':one' 'ECHO 1>%1' 'GOTO end' ':two' 'ECHO 2>%1' ':end' >"$work/c/STATUS.BAT"

start_xvfb() {
    timeout -k 5 "$xvfb_seconds" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $work/display ]]; then
        echo "FAIL: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
}

# write_config SBBASE AUTOEXEC_LINE...: a DOSBox configuration with C: on $work/c.
write_config() {
    local sbbase=$1
    shift
    cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
usescancodes=true
[dosbox]
machine=svga_s3
captures=$work/captures
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[sblaster]
sbtype=sb16
sbbase=$sbbase
[gus]
gus=false
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
[autoexec]
MOUNT C "$work/c"
C:
CONF
    printf '%s\n' "$@" >>"$work/dosbox.conf"
    echo EXIT >>"$work/dosbox.conf"
}

start_dosbox() {
    HOME="$work/home" timeout -k 5 "$dosbox_seconds" dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 &
    dosbox_pid=$!
}

# Waits for DOSBox to end by itself; fails if the time limit had to end it.
wait_dosbox() {
    local status=0
    wait "$dosbox_pid" || status=$?
    dosbox_pid=
    if [[ $status -ne 0 ]]; then
        fail "DOSBox ended with status $status (124: killed at the ${dosbox_seconds} s limit)"
        tail -n 20 "$work/dosbox.log" >&2
    fi
}

run_dosbox() {
    start_dosbox
    wait_dosbox
}

# expect_file NAME < BYTES: the file DOSBox wrote in C: holds exactly the bytes on standard input.
expect_file() {
    local name=$1
    cat >"$work/expected"
    if [[ ! -f $work/c/$name ]]; then
        fail "$name was not written"
    elif ! cmp -s "$work/c/$name" "$work/expected"; then
        fail "$name differs from what was expected"
        echo "  expected: $(od -An -c "$work/expected" | tr -s ' \n' ' ' | head -c 400)" >&2
        echo "  got:      $(od -An -c "$work/c/$name" | tr -s ' \n' ' ' | head -c 400)" >&2
    fi
}

# Byte strings for expect_file. The Japanese messages are encoded here from their text.
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }
base_line() { sjis "サウンドボードのベースアドレスの指定:$1"; printf '\n'; }
wrong_length() { sjis "サウンドボードのベースアドレスの指定が間違っています:$1"; }
cannot_open() { sjis "ファイルは開けませんでした。:$1"; }
board_ready() { printf 'Sound Board INIT O.K.\n'; }
board_error() { printf "Sound Board ERRROR(Can't INIT): Error 0\n"; }
status_line() { printf '%s\r\n' "$1"; }
nothing() { :; }

start_xvfb

case $case_name in
console)
    # The card at 220 and no pictures. A wrong-length argument ends the show before it touches
    # the screen; a run that finds the card goes to graphics and ends there, at 0.BMP.
    write_config 220 \
        'SNDSHOW 22 > O22.TXT' 'CALL STATUS S22.TXT' \
        'SNDSHOW 2200 > O2200.TXT' 'CALL STATUS S2200.TXT' 'VIDMODE > M2200.TXT' \
        'SNDSHOW 220 > O220.TXT' 'CALL STATUS S220.TXT' 'VIDMODE > M220.TXT' \
        'SNDSHOW > ONONE.TXT' 'CALL STATUS SNONE.TXT' \
        'SNDSHOW 220 330 > OTWO.TXT' 'CALL STATUS STWO.TXT' \
        'ERR2FILE E2A0.TXT SNDSHOW.COM 2A0 > O2A0.TXT' 'CALL STATUS S2A0.TXT'
    run_dosbox
    expect_file O22.TXT < <(wrong_length 22)
    expect_file S22.TXT < <(status_line 1)
    expect_file O2200.TXT < <(wrong_length 2200)
    expect_file S2200.TXT < <(status_line 1)
    expect_file M2200.TXT < <(status_line 03)
    expect_file O220.TXT < <(base_line 220; board_ready; cannot_open 0.BMP)
    expect_file S220.TXT < <(status_line 1)
    expect_file M220.TXT < <(status_line 13)
    expect_file ONONE.TXT < <(board_ready; cannot_open 0.BMP)
    expect_file SNONE.TXT < <(status_line 1)
    # Two arguments: no base address is taken, and the card is sought at 220.
    expect_file OTWO.TXT < <(board_ready; cannot_open 0.BMP)
    expect_file STWO.TXT < <(status_line 1)
    # Letters are not hexadecimal digits to the show: 2A0 names 310, where there is no card.
    expect_file O2A0.TXT < <(base_line 310)
    expect_file E2A0.TXT < <(board_error)
    expect_file S2A0.TXT < <(status_line 1)
    ;;
no_card)
    # The card jumpered at 240: the default base finds nothing, the argument 240 finds it.
    write_config 240 \
        'ERR2FILE EDEF.TXT SNDSHOW.COM > ODEF.TXT' 'CALL STATUS SDEF.TXT' \
        'ERR2FILE E240.TXT SNDSHOW.COM 240 > O240.TXT' 'CALL STATUS S240.TXT'
    run_dosbox
    expect_file ODEF.TXT < <(nothing)
    expect_file EDEF.TXT < <(board_error)
    expect_file SDEF.TXT < <(status_line 1)
    expect_file O240.TXT < <(base_line 240; board_ready; cannot_open 0.BMP)
    expect_file E240.TXT < <(nothing)
    expect_file S240.TXT < <(status_line 1)
    ;;
slide)
    # DOSBox's ADC always answers 7Fh: the first sample rises 127 above the initial 0, a
    # trigger, so 1.BMP replaces 0.BMP and then holds, since nothing rises after it.
    "$screen_check" fixtures "$work/c"
    write_config 220 'SNDSHOW > OUT.TXT' 'CALL STATUS STATUS.TXT' 'VIDMODE > MODE.TXT'
    start_dosbox
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --name 'SNDSHOW' 2>/dev/null | head -n1) && [[ -n $window ]] && break
        kill -0 "$dosbox_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n $window ]] || {
        fail "no DOSBox window running SNDSHOW appeared"
        cat "$work/dosbox.log" >&2
        exit 1
    }
    xdotool mousemove --window "$window" 100 100

    # Ctrl+F5 saves the screen as DOSBox shows it; the show may still be loading, so a
    # screenshot is taken until one matches, and one more must match after it.
    shots=0
    screenshot() {
        local last_size=
        xdotool keydown Control_L key F5 keyup Control_L
        shots=$((shots + 1))
        for _ in $(seq 50); do
            shot=$(ls "$work/captures"/*.png 2>/dev/null | sort | sed -n "${shots}p")
            sleep 0.1
            # Written once its size has stopped changing.
            [[ -n $shot && -s $shot && $(stat -c %s "$shot") == "$last_size" ]] && return 0
            last_size=
            [[ -n $shot ]] && last_size=$(stat -c %s "$shot")
        done
        fail "Ctrl+F5 wrote no screenshot"
        return 1
    }
    matched=0
    for _ in $(seq 20); do
        screenshot || break
        if "$screen_check" compare "$work/c/1.BMP" "$shot" >"$work/compare.txt"; then
            matched=1
            echo "1.BMP on the screen at screenshot $shots"
            break
        fi
        sleep 0.2
    done
    if [[ $matched -eq 1 ]]; then
        sleep 0.3
        screenshot && { "$screen_check" compare "$work/c/1.BMP" "$shot" >"$work/compare.txt" ||
            fail "1.BMP did not stay on the screen: $(cat "$work/compare.txt")"; }
    else
        fail "the screen never showed 1.BMP: $(cat "$work/compare.txt" 2>/dev/null)"
    fi

    # Esc, held briefly as a person would press it, ends the show in text mode; the autoexec
    # then records the status and the mode and DOSBox exits.
    xdotool keydown Escape
    sleep 0.1
    xdotool keyup Escape
    wait_dosbox
    expect_file OUT.TXT < <(board_ready)
    expect_file STATUS.TXT < <(status_line 0)
    expect_file MODE.TXT < <(status_line 03)
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if [[ $failures -ne 0 ]]; then
    echo "$case_name: $failures check(s) failed" >&2
    exit 1
fi
echo "$case_name: all checks passed"
