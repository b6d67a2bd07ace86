#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Only missing packages are installed, so a second run returns in seconds.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # formatting check of the tracked C++ files
    clang-format
    # Qt 6
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools
    qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
    qml6-module-qttest qml6-module-qtquick-controls qml6-module-qtquick-templates
    libgl-dev libvulkan-dev
    # web engine for Qt Quick (initialised at start-up)
    qt6-webengine-dev
    # web views in QML: the program's login page and the web-view tests
    qml6-module-qtwebengine
    # crypto, compression, archives
    libssl-dev openssl zlib1g-dev libquazip1-qt6-dev
    # tests and benchmarks
    libgtest-dev libbenchmark-dev xvfb xauth dbus
    # download benchmark: a fast loopback HTTP server, the reference client and GNU time for its
    # peak memory
    curl nginx-light time
    # tests: an independent reader of the log archive
    unzip
    # test fixtures: generated font files
    python3-fonttools
    # platform start: the RandR event filter
    libxcb-randr0-dev
    # window-hint tests: a window manager on Xvfb (xprop tells when it is up)
    openbox x11-utils
    # colour profiles through colord; tests run colord's daemon (colord-data: sample profiles)
    libcolord-dev colord
    # desktop tests: Xorg with the dummy driver (two outputs), xrandr, xcb
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils libxcb1-dev
    # audio: PulseAudio client and Qt Multimedia; tests run a PulseAudio daemon and amixer on it
    libpulse-dev qt6-multimedia-dev pulseaudio pulseaudio-utils alsa-utils libasound2-plugins
    # vector shapes: shaders baked at build time; Mesa's llvmpipe draws the render tests
    qt6-shadertools-dev libgl1-mesa-dri
    # asset catalogues: MIME types by name and content
    shared-mime-info
    # KVM clipboard tests: another program that takes the X clipboard
    xclip
    # running the program on a Wayland desktop
    qt6-wayland
    # active application tracking: libwnck (brings GTK 3), XKB events, "ps"; tests drive windows
    libwnck-3-dev libxcb-xkb-dev procps xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
