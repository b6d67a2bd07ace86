#!/usr/bin/env bash
# Builds the program and starts it, after installing what building and running it need. Without
# a monitor that answers over DDC/CI it shows simulated monitors (monitor/libMonitor/sim/
# default.json). lvmonctl, the monitor layer's developer tool, is built beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Nothing is installed or built for a program that could not show its window.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set):" \
         "start it from a terminal of the desktop, or under Xvfb with DISPLAY set." >&2
    exit 1
fi
./scripts/install-deps.sh
# A build folder that is set up already (by an earlier run or by scripts/test.sh) keeps its
# settings; Ninja reconfigures by itself when a CMake file changed.
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target ZendrelLumivane2 lvmonctl
exec ./build/bin/ZendrelLumivane2
