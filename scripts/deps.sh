#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need,
# skipping those already present. Run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git patch
    clang-14 libclang-rt-14-dev llvm-14
    juce-modules-source juce-tools
    googletest libgtest-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libexpat1-dev
    libopusfile-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libasound2-dev libjack-jackd2-dev jackd2
    # PipeWire: its library (what it says of its default source and clock,
    # for its ALSA plug-in), and the headless PipeWire desktop the input
    # tests run on (tests/engine/InPipeWire.sh).
    libpipewire-0.3-dev
    pipewire pipewire-bin pipewire-alsa pipewire-jack pipewire-pulse wireplumber dbus-daemon
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libxtst-dev libgl-dev
    fonts-lato fonts-dejavu-core
    groff ghostscript poppler-utils
    zam-plugins sox
    libebur128-dev libsoxr-dev
    bpm-tools aubio-tools
    xvfb xauth openbox xdotool x11-utils imagemagick xterm
    librubberband-dev libsoundtouch-dev
    libaubio-dev libqm-dsp-dev
    locales procps
    # A sound server for the tests of the ALSA device through its plug-in:
    # PipeWire, its session manager and a session bus, run headless.
    pipewire pipewire-bin pipewire-alsa wireplumber dbus
    # What the program runs: the desktop's file chooser (without it JUCE
    # shows its own) and the opener of the manuals, folders and mail links.
    zenity xdg-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
