#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing sndshow need.
# As root it uses apt-get; otherwise it names what is missing and how to get it.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libasound2-dev libpulse-dev libx11-dev libxext-dev libxrender-dev libsndfile1-dev libmpg123-dev libpng-dev libdeflate-dev libmagick++-dev libvips-dev
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xdotool x11-apps imagemagick
    pulseaudio pulseaudio-utils sox libsox-fmt-all lame sound-theme-freedesktop
    dosbox binutils
    libvips-tools time  # the large-picture benchmark
    cava xterm xfonts-base openbox x11-utils  # the window beside cava, each on a desktop of its own
    emscripten chromium chromium-driver python3-websocket python3-numpy  # the show in a web page, and its tests
    frozen-bubble-data  # a game's songs: the automatic gain is tested on real music
    hydrogen-data  # recorded hand claps (its drum kits): the automatic gain is tested on them
    lmms-common  # a sharper recorded clap (its drum samples): the automatic gain is tested on it too
    mate-backgrounds  # photographs: a folder of them made slides
    pipewire pipewire-pulse wireplumber dbus-daemon  # --device monitor on PipeWire's PulseAudio service
    # the video writer (FFmpeg's libraries) and ffprobe/ffmpeg to check its files
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
    # the man pages, the Debian package and its checks
    scdoc dpkg-dev file lintian man-db desktop-file-utils appstream bash-completion
    dpkg-repack  # a sndshow package installed before the package test, put back after it
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "sndshow needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" </dev/null
