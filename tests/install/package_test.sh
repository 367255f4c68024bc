#!/usr/bin/env bash
# package_test.sh BUILD VERSION APP_ID: builds the Debian package with CPack, checks it with
# lintian, installs it with apt-get as a user would, runs the installed programs from an empty
# folder, removes the package and checks that none of its files is left behind.
#
# It changes the system, so it runs only as root (elsewhere it is skipped, status 77). A sndshow
# package installed before is put back afterwards as it was: repacked with dpkg-repack, removed
# for the test and installed again at the end. One run at a time on a machine (a lock).
set -euo pipefail
build=$1 version=$2 app_id=$3
skipped=77

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a package needs root" >&2
    exit "$skipped"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sndshow-package.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends)
installed() { [[ $(dpkg-query -W -f='${Status}' sndshow 2>/dev/null) == "install ok installed" ]]; }
previous= previous_copy=
cleanup() {
    local status=$?
    dpkg-query -W sndshow >/dev/null 2>&1 && "${apt[@]}" purge sndshow >/dev/null 2>&1 </dev/null
    if [[ -n $previous ]]; then
        if (cd "$work/previous" && "${apt[@]}" install --allow-downgrades "./$(basename "$previous")" </dev/null >"$work/restore.log" 2>&1); then
            if [[ $(cat "$work/previous-mark") == auto ]]; then apt-mark auto sndshow >/dev/null; fi
            rm -f "$previous_copy"
            echo "the sndshow package installed before is put back" >&2
        else
            cat "$work/restore.log" >&2
            echo "FAIL: the sndshow package installed before could not be put back; a copy is $previous_copy" >&2
            exit 1
        fi
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
root=/
# shellcheck source=installed_checks.sh
source "$(dirname "$0")/installed_checks.sh"

# Another run of this test (another checkout's) installs and removes the same package.
exec 9>/run/lock/sndshow-package-test.lock
flock -w 500 9 || fail "another package test held the lock for 500 s"

# A package installed before: repacked as it is, to install again at the end, and removed.
if installed; then
    command -v dpkg-repack >/dev/null || { echo "skipped: a sndshow package is installed and dpkg-repack, to put it back afterwards, is not" >&2; exit "$skipped"; }
    mkdir -p "$work/previous"
    apt-mark showauto sndshow | grep -qx sndshow && echo auto >"$work/previous-mark" || echo manual >"$work/previous-mark"
    (cd "$work/previous" && dpkg-repack sndshow >"$work/repack.log" 2>&1) || { cat "$work/repack.log" >&2; fail "dpkg-repack cannot repack the installed sndshow"; }
    previous=$(find "$work/previous" -name 'sndshow_*.deb')
    [[ -f $previous ]] || fail "dpkg-repack made no package: $(ls "$work/previous")"
    # Kept outside the work folder until it is installed again, should this test be killed.
    cp "$previous" "${TMPDIR:-/tmp}/"
    previous_copy=${TMPDIR:-/tmp}/$(basename "$previous")
    "${apt[@]}" remove sndshow </dev/null >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get cannot remove the installed sndshow"; }
    echo "the installed sndshow $(dpkg-deb -f "$previous" Version) is removed for the test and put back afterwards (a copy: $previous_copy)" >&2
fi

# The package, as the README says to make it.
(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$work/package/sndshow_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "cpack made no $deb: $(ls "$work/package")"

# lintian runs as root only with a warning; errors fail the test, warnings are shown.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian finds errors in $(basename "$deb")"

# The package's own paths, and which of them (shared folders) are there before it is installed.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's#^\./#/#; s#/$##' | grep -v '^/\?$' | LC_ALL=C sort >"$work/paths"
while read -r path; do if [[ -e $path || -L $path ]]; then echo "$path"; fi; done <"$work/paths" >"$work/there-before"

(cd "$work/package" && "${apt[@]}" install "./$(basename "$deb")" </dev/null >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log" >&2; fail "apt-get cannot install $(basename "$deb")"; }
[[ $(dpkg-query -W -f='${Version}' sndshow) == "$version" ]] || fail "the package's version is not $version"
dpkg-query -L sndshow >"$work/files"

# As a user: a fresh home, an empty folder, the programs found on the PATH.
export HOME=$work/home
mkdir -p "$HOME" "$work/empty" "$work/completion"
check_versions
check_show_runs "$work/empty"
check_man_pages
[[ $(man -w sndshow) == /usr/share/man/man1/sndshow.1.gz ]] || fail "man sndshow finds $(man -w sndshow 2>&1)"
page=$(MANPAGER=cat MANWIDTH=80 man sndshow 2>/dev/null | col -b)
grep -q "^NAME" <<<"$page" || fail "man sndshow shows no page"
check_desktop_entry
check_completion "$work/completion"

# Removed as the README says (it has no configuration files, so nothing is kept to purge).
"${apt[@]}" remove sndshow </dev/null >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get cannot remove sndshow"; }
if dpkg-query -W sndshow >/dev/null 2>&1; then fail "sndshow is still known to dpkg after apt-get remove"; fi
# Left behind: any of the package's paths that was not there before it came, and dpkg's own
# files about it.
LC_ALL=C sort -u "$work/paths" "$work/files" >"$work/all-paths"
left=$(while read -r path; do if [[ -e $path || -L $path ]]; then echo "$path"; fi; done <"$work/all-paths" |
       LC_ALL=C comm -23 - "$work/there-before")
left+=$(find /var/lib/dpkg/info \( -name 'sndshow.*' -o -name 'sndshow:*' \) -printf '\n%p')
[[ -z $left ]] || fail "left behind after removal: $left"
echo "package $(basename "$deb"): built with no lintian errors, installed, run and removed without a trace"
