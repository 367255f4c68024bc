#!/usr/bin/env bash
# staged_install_test.sh BUILD VERSION APP_ID: installs the build into a staged root
# (DESTDIR, prefix /usr), checks that everything lands in its usual place and nothing else
# does, and runs the installed programs from an empty folder as a user would.
set -euo pipefail
build=$1 version=$2 app_id=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/sndshow-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
# shellcheck source=installed_checks.sh
source "$(dirname "$0")/installed_checks.sh"

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }

# Only the program's own files, each where a desktop looks for it.
stray=$(cd "$root" && find . -type f | sed 's|^\./||' | grep -vE \
    "^usr/bin/sndshow(-slides|-demo-slides)?$|^usr/lib/([a-z0-9_-]+/)?sndshow/sndshow-(audio|live|pictures|video)\.so$|^usr/share/man/man1/sndshow(-slides|-demo-slides)?\.1\.gz$|^usr/share/applications/$app_id\.desktop$|^usr/share/metainfo/$app_id\.metainfo\.xml$|^usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/$app_id\.png$|^usr/share/bash-completion/completions/sndshow(-slides|-demo-slides)?$|^usr/share/doc/sndshow/(copyright|changelog\.gz)$" || true)
[[ -z $stray ]] || fail "installed where it should not be: $stray"

export PATH=$usr/bin:$PATH HOME=$work/home
mkdir -p "$HOME" "$work/empty" "$work/completion"
check_versions
check_show_runs "$work/empty"
check_man_pages
check_desktop_entry
check_completion "$work/completion"
echo "staged install: all checks passed"
