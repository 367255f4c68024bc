#!/usr/bin/env bash
# help_matches_man.sh PROGRAM PAGE.scd [PROGRAM PAGE.scd]...: the options a program's --help
# lists and those its man page describes are the same, each with the same short form and the
# same value ("-i, --input FILE" in --help; "*-i, --input* _FILE_" in the page's OPTIONS).
set -euo pipefail

# The options as the bash completion reads them from --help -> "-i, --input FILE"
# shellcheck source=../../packaging/sndshow.bash
source "$(dirname "$0")/../../packaging/sndshow.bash"
help_options() {
    local long short value
    _sndshow_parse_help "$1" | while read -r long short value; do
        [[ $long == ARGUMENTS ]] && continue
        [[ $short == - ]] && short= || short="$short, "
        [[ $value == - ]] && value= || value=" $value"
        echo "$short$long$value"
    done
}

# "*-i, --input* _FILE_" under "# OPTIONS" -> "-i, --input FILE"
man_options() {
    awk '/^# / { in_options = ($0 == "# OPTIONS") }
         in_options && /^\*-/ { gsub(/[*_]/, ""); print }' "$1"
}

status=0
while (($# >= 2)); do
    program=$1 page=$2
    shift 2
    in_help=$(help_options "$program" | sort)
    in_man=$(man_options "$page" | sort)
    [[ -n $in_help ]] || { echo "FAIL: $program --help lists no options" >&2; status=1; }
    missing=$(comm -23 <(echo "$in_help") <(echo "$in_man"))
    extra=$(comm -13 <(echo "$in_help") <(echo "$in_man"))
    if [[ -n $missing ]]; then
        echo "FAIL: $(basename "$page") does not describe these options of $(basename "$program") --help:" >&2
        echo "$missing" >&2
        status=1
    fi
    if [[ -n $extra ]]; then
        echo "FAIL: $(basename "$page") describes options that $(basename "$program") --help does not list:" >&2
        echo "$extra" >&2
        status=1
    fi
    ((status)) || echo "$(basename "$program"): $(wc -l <<<"$in_help") options, in --help and the man page alike"
done
exit "$status"
