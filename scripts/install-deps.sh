#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need; with --tests also
# those that only the tests and benchmarks need. Only missing packages are installed, so a second
# run returns in seconds.
#   scripts/install-deps.sh           build and run
#   scripts/install-deps.sh --tests   build and run, tests and benchmarks (scripts/test.sh)
set -euo pipefail

with_tests=false
for argument in "$@"; do
    case "$argument" in
    --tests) with_tests=true ;;
    *)
        echo "usage: $0 [--tests]" >&2
        exit 2
        ;;
    esac
done

# What building and running the program take.
packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # the compiler the build prefers: it builds the Qt-heavy sources and the test programs'
    # shared precompiled header in a fraction of GCC's time
    clang
    # Qt 6
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools
    qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
    qml6-module-qtquick-controls qml6-module-qtquick-templates
    # the QML modules the program's windows import (its "import.qml" names them)
    qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtmultimedia
    qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-platform
    # shared controls: SVG images, the application picker's file dialog
    libqt6svg6 qml6-module-qtquick-dialogs
    # the partition pictures (QSvgGenerator)
    qt6-svg-dev
    # the QtQml module's type information, which the QML linter reads (Timer, Connections, Binding)
    qml6-module-qtqml qml6-module-qtqml-models
    libgl-dev libvulkan-dev
    # web engine for Qt Quick (the web-view module; loaded when the login page is shown)
    qt6-webengine-dev
    # web views in QML: the program's login page
    qml6-module-qtwebengine
    # crypto, compression (zstd: resources packed with it), archives
    libssl-dev zlib1g-dev libzstd-dev libquazip1-qt6-dev
    # platform start: the RandR event filter; X11 helpers
    libxcb-randr0-dev libxcb1-dev
    # colour profiles through colord
    libcolord-dev
    # audio: PulseAudio client and Qt Multimedia; the master volume through amixer
    libpulse-dev qt6-multimedia-dev alsa-utils libasound2-plugins
    # vector shapes: shaders baked at build time; Mesa draws where no GPU driver does
    qt6-shadertools-dev libgl1-mesa-dri
    # asset catalogues: MIME types by name and content
    shared-mime-info
    # running the program on a Wayland desktop; the Wayland client library (the compositor's
    # seat is looked up before Qt connects)
    qt6-wayland libwayland-dev
    # active application tracking: libwnck (brings GTK 3), XKB events, "ps"
    libwnck-3-dev libxcb-xkb-dev procps
)

# What only the tests and benchmarks take.
test_packages=(
    # formatting check of the tracked C++ files
    clang-format
    # Qt's static checker, loaded into the compiler by the test command's build; its plug-in is
    # built for Debian's default Clang, which the build prefers
    clazy
    # QML component tests
    qml6-module-qttest
    # benchmarks; Xvfb and D-Bus for tests that need a real X server or bus
    libgtest-dev libbenchmark-dev xvfb xauth dbus
    # download benchmark: a fast loopback HTTP server, the reference client and GNU time for its
    # peak memory
    curl nginx-light time
    # independent oracles: the cipher command line, a reader of the log archive
    openssl unzip
    # test fixtures: generated font files
    python3-fonttools
    # window-hint tests: a window manager on Xvfb (xprop tells when it is up)
    openbox x11-utils
    # the dimming mask's tests: a compositing manager beside openbox
    xcompmgr
    # colour-profile tests run colord's daemon
    colord
    # desktop tests: Xorg with the dummy driver (two outputs), xrandr
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    # audio tests run a PulseAudio daemon with null sinks
    pulseaudio pulseaudio-utils
    # KVM clipboard tests: another program that takes the X clipboard
    xclip
    # active-application tests drive windows
    xdotool
    # tray-icon tests: a small XEmbed tray host, and a panel whose tray hosts status notifier
    # items (it never tells an icon where it stands)
    trayer xfce4-panel
    # Wayland tests: weston's headless backend
    weston
    # a test function that hangs is ended by Qt Test's watchdog, which prints its threads' stacks
    # through gdb
    gdb
)
if $with_tests; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

# Without root or a usable sudo: one line that says what to install.
cannot_install() {
    echo "install-deps: missing packages; as root run: apt-get install --no-install-recommends" \
        "${missing[*]}" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    cannot_install
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq || cannot_install
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" || cannot_install
