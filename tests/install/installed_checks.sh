# Checks of an installed sndshow, shared by the staged install test and the package test.
# Source it with $root (the installed tree: a staged folder, or / for the package), $version
# and $app_id set, and the tree's bin folder first on PATH; each check says what failed and
# returns 1.
usr=${root%/}/usr

fail() {
    echo "FAIL: $*" >&2
    return 1
}

# Every program answers --version with the one version, run from an empty folder by name.
check_versions() {
    local program
    for program in sndshow sndshow-slides sndshow-demo-slides; do
        [[ $(command -v "$program") == "$usr/bin/$program" ]] || fail "$program is not the installed one: $(command -v "$program")" || return
        [[ $("$program" --version) == "$program $version" ]] || fail "$program --version says '$("$program" --version)', not '$program $version'" || return
    done
}

# The show runs headless on the demo in an empty folder and leaves its last screen.
check_show_runs() {
    local folder=$1
    (
        cd "$folder" || exit 1
        # The folder holds no pictures: the demo shows its own, as the desktop entry needs.
        sndshow --headless --demo --clock 0 --screenshot s.png >out.txt 2>err.txt ||
            fail "sndshow --headless --demo ended with $?: $(cat err.txt)" || exit
        grep -q 'Sound Board INIT O.K.' out.txt || fail "the show did not find its card: $(cat out.txt)" || exit
        [[ $(file -b s.png) == "PNG image data, 320 x 200, 8-bit colormap"* ]] || fail "s.png is $(file -b s.png)" || exit
        sndshow-demo-slides pictures >/dev/null || fail "sndshow-demo-slides could not draw the demo slides" || exit
        [[ $(find pictures -name '[0-9].BMP' | wc -l) -eq 10 ]] || fail "sndshow-demo-slides drew $(ls pictures)" || exit
        # Its modules load from where they are installed: the live one to list the devices,
        # the video writer for a headless video of a short sound.
        sndshow --list-devices >out.txt 2>err.txt || fail "sndshow --list-devices ended with $?: $(cat err.txt)" || exit
        grep -q 'apture devices' out.txt || fail "sndshow --list-devices said: $(cat out.txt err.txt)" || exit
        sox -n -r 8000 -c 1 -b 16 short.wav synth 0.5 sine 440 || fail "sox could not make a sound" || exit
        sndshow --headless -i short.wav --slides pictures --clock 0 --video v.mp4 >out.txt 2>err.txt ||
            fail "sndshow --video ended with $?: $(cat err.txt)" || exit
        [[ -s v.mp4 ]] || fail "sndshow --video wrote no video" || exit
    )
}

# The man pages render without a warning and carry the version.
check_man_pages() {
    local page rendered
    for page in sndshow sndshow-slides sndshow-demo-slides; do
        local file=$usr/share/man/man1/$page.1.gz
        [[ -f $file ]] || fail "no man page $file" || return
        rendered=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null) || fail "man cannot show $file" || return
        [[ -z $rendered ]] || fail "man warns about $file: $rendered" || return
        rendered=$(MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null | col -b)
        grep -q "^NAME" <<<"$rendered" && grep -q "sndshow $version" <<<"$rendered" ||
            fail "$file has no NAME section or no version $version" || return
    done
}

# The desktop entry and the metainfo validate; the entry's program and icon are installed.
check_desktop_entry() {
    local entry=$usr/share/applications/$app_id.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry" || return
    appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
        fail "appstreamcli rejects the metainfo: $(appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml")" || return
    # In a staged tree, also that the metainfo finds its desktop entry (on / it would check
    # every other program's too).
    if [[ $root != / ]]; then
        appstreamcli validate-tree --no-net "$root" >/dev/null ||
            fail "appstreamcli rejects the installed tree: $(appstreamcli validate-tree --no-net "$root")" || return
    fi
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [[ -x $usr/bin/$exec ]] || fail "the desktop entry runs '$exec', which is not installed" || return
    icon=$(sed -n 's/^Icon=//p' "$entry")
    local size
    for size in 16 24 32 48 64 128 256; do
        local png=$usr/share/icons/hicolor/${size}x$size/apps/$icon.png
        [[ $(file -b "$png") == "PNG image data, $size x $size,"* ]] || fail "icon $png is $(file -b "$png" 2>&1)" || return
    done
}

# The bash completion, loaded as bash-completion loads it, completes options from each
# program's --help and the files or folders their values name.
check_completion() {
    local folder=$1
    mkdir -p "$folder/pictures" && : >"$folder/song.wav" || return
    (
        cd "$folder" || exit 1
        # shellcheck disable=SC1091
        source /usr/share/bash-completion/bash_completion
        XDG_DATA_DIRS=$usr/share
        __load_completion sndshow || fail "bash-completion finds no completion for sndshow" || exit
        complete_words() {
            COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE} COMPREPLY=()
            local function
            function=$(complete -p "$1" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
            "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            if ((${#COMPREPLY[@]})); then
                printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
            fi
        }
        local line words expected got
        while IFS='|' read -r words expected; do
            read -ra line <<<"$words"
            [[ $words == *' ' ]] && line+=("")
            got=$(complete_words "${line[@]}")
            [[ $got == "$expected" ]] || fail "completing '$words' gave '$got', not '$expected'" || exit
        done <<'CASES'
sndshow --he|--headless --help
sndshow --dis|--disk-rate
sndshow -i |pictures song.wav
sndshow --input so|song.wav
sndshow --frames |pictures
sndshow --screenshot p|pictures
sndshow --rate |
sndshow --gain |auto
sndshow --gain=a|auto
sndshow -- --|
sndshow-slides --c|--check
sndshow-slides -o |pictures
sndshow-slides s|song.wav
sndshow-demo-slides |pictures
sndshow-demo-slides --v|--version
CASES
    )
}
