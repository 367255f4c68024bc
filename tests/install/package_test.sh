#!/usr/bin/env bash
# package_test.sh BUILD VERSION APP_ID: builds the Debian package with CPack, checks it with
# lintian, installs it with apt-get as a user would, runs the installed programs from an empty
# folder, removes the package and checks that it left nothing behind.
#
# It changes the system, so it runs only as root on a machine where sndshow is not installed
# from a package (a throwaway machine, as CI is); elsewhere it is skipped (status 77).
set -euo pipefail
build=$1 version=$2 app_id=$3
skipped=77

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a package needs root" >&2
    exit "$skipped"
fi
if dpkg-query -W -f='${Status}' sndshow 2>/dev/null | grep -q 'installed'; then
    echo "skipped: a sndshow package is installed already; this test would replace it" >&2
    exit "$skipped"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sndshow-package.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends)
cleanup() {
    dpkg-query -W sndshow >/dev/null 2>&1 && "${apt[@]}" purge sndshow >/dev/null 2>&1 </dev/null
    rm -rf "$work"
}
trap cleanup EXIT
root=/
# shellcheck source=installed_checks.sh
source "$(dirname "$0")/installed_checks.sh"

# The package, as the README says to make it.
(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$work/package/sndshow_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "cpack made no $deb: $(ls "$work/package")"

# lintian runs as root only with a warning; errors fail the test, warnings are shown.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian finds errors in $(basename "$deb")"

# What the file system holds before, to find anything the package leaves behind.
snapshot() { find /usr /etc /opt /var/lib -xdev -not -path '/var/lib/dpkg/*' -not -path '/var/lib/apt/*' 2>/dev/null | LC_ALL=C sort; }
snapshot >"$work/before"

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
left=$(while read -r path; do if [[ -e $path && ! -d $path ]]; then echo "$path"; fi; done <"$work/files")
[[ -z $left ]] || fail "files of the package left behind: $left"
new=$(comm -13 "$work/before" <(snapshot))
[[ -z $new ]] || fail "left behind after removal: $new"
echo "package $(basename "$deb"): built with no lintian errors, installed, run and removed without a trace"
