#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a monitor that answers over
# DDC/CI it shows simulated monitors (monitor/libMonitor/sim/default.json).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target ZendrelLumivane2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set):" \
         "start it from a terminal of the desktop, or under Xvfb with DISPLAY set." >&2
    exit 1
fi
exec ./build/bin/ZendrelLumivane2
