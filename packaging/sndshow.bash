# Bash completion for sndshow, sndshow-slides and sndshow-demo-slides.
#
# The options, and the kind of value each one takes, are read from the program's own --help
# (once a shell), so the completion always matches the program that is installed: an option
# line there reads "  -i, --input FILE   description", its value written in capitals (FILE,
# DIR, NAME) or as choices (auto|DB).

declare -gA _sndshow_help_cache

# Prints one line per option of program $1: "LONG SHORT VALUE" (SHORT and VALUE may be "-"),
# and last a line "ARGUMENTS WORD..." with the capital words of its first usage line.
_sndshow_parse_help()
{
    local line short long value usage=
    while IFS= read -r line; do
        if [[ -z $usage && $line == Usage:* ]]; then
            usage=${line#Usage:}
        elif [[ $line =~ ^\ {2,6}(-[[:alnum:]],\ )?(--[[:alnum:]][[:alnum:]-]*)(\ ([^[:space:]]+))? ]]; then
            short=${BASH_REMATCH[1]%, } long=${BASH_REMATCH[2]} value=${BASH_REMATCH[4]}
            # A lower-case word after one space begins the description, not a value.
            [[ $value == *[[:lower:]]* && $value != *'|'* ]] && value=
            printf '%s %s %s\n' "$long" "${short:--}" "${value:--}"
        fi
    done < <(LC_ALL=C "$1" --help 2>/dev/null)
    printf 'ARGUMENTS %s\n' "$usage"
}

# Completes $cur as a value called $1 (FILE, DIR, NAME, auto|DB, ...) of program $2.
_sndshow_complete_value()
{
    local kind=$1 program=$2
    case $kind in
        *'|'*)
            # The words in lower case are the choices; one in capitals is a number to type.
            local choice choices=()
            for choice in ${kind//|/ }; do
                [[ $choice == *[[:lower:]]* ]] && choices+=("$choice")
            done
            COMPREPLY=($(compgen -W "${choices[*]}" -- "$cur"))
            ;;
        *DIR*) _filedir -d ;;
        *FILE* | *PICTURE*) _filedir ;;
        NAME)
            # Capture device names, as --list-devices gives them (one a line, indented).
            local IFS=$'\n' name names=() typed
            typed=$(dequote "$cur")
            while IFS= read -r name; do
                [[ $name == '  '[^' ']* ]] || continue
                name=${name#  }
                name=${name%    (the default input)}
                [[ $name == "$typed"* ]] && names+=("$(printf '%q' "$name")")
            done < <("$program" --list-devices 2>/dev/null)
            COMPREPLY=("${names[@]}")
            ;;
        *) COMPREPLY=() ;;
    esac
}

_sndshow()
{
    local cur prev words cword split
    _init_completion -s || return

    local program=$1
    [[ -n ${_sndshow_help_cache[$program]+set} ]] || _sndshow_help_cache[$program]=$(_sndshow_parse_help "$program")
    local long short value options=() arguments=
    declare -A value_of=()
    while read -r long short value; do
        if [[ $long == ARGUMENTS ]]; then
            arguments="$short $value"
            continue
        fi
        options+=("$long")
        [[ $short != - ]] && options+=("$short")
        if [[ $value != - ]]; then
            value_of[$long]=$value
            [[ $short != - ]] && value_of[$short]=$value
        fi
    done <<<"${_sndshow_help_cache[$program]}"

    # The value of the option before the cursor (also --option=value).
    if [[ -n ${value_of[$prev]+set} ]]; then
        _sndshow_complete_value "${value_of[$prev]}" "$program"
        return
    fi
    $split && return

    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && break
    done
    if [[ $cur == -* && $i -eq $cword ]]; then
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        return
    fi
    # Arguments: files for a program that takes files, folders for one that takes a folder.
    case $arguments in
        *FILE* | *PICTURE*) _filedir ;;
        *DIR*) _filedir -d ;;
    esac
}
complete -F _sndshow sndshow sndshow-slides sndshow-demo-slides
