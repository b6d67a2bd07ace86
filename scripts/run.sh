#!/usr/bin/env bash
# Builds the program and starts it, after installing what building and running it need. Without
# a monitor that answers over DDC/CI it shows simulated monitors (monitor/libMonitor/sim/
# default.json). lvmonctl, the monitor layer's developer tool, is built beside it. Arguments go
# to the program (--verbose shows every log line on the terminal, --help lists the options).
#
# It says one line per stage; what the configuring and building print goes to build/run.log and
# reaches the terminal only when a step fails. The previous run's log is kept as build/run.log.1.
set -euo pipefail
cd "$(dirname "$0")/.."
# Nothing is installed or built for a program that could not show its window.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set):" \
         "start it from a terminal of the desktop, or under Xvfb with DISPLAY set." >&2
    exit 1
fi

stage() {
    echo "run.sh: $*"
}

log=build/run.log

# The log of the step that failed, then the end.
failed() {
    echo "run.sh: $1 failed; its output (kept in $log):" >&2
    tail -n 80 "$log" >&2
    exit 1
}

# Ninja's "[done/total]" lines as one line that counts up, on a terminal only.
progress() {
    local line shown=false
    while IFS= read -r line; do
        if [ -t 1 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            printf '\r  step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
            shown=true
        fi
    done
    if $shown; then
        printf '\r\033[K'
    fi
}

stage "checking packages"
./scripts/install-deps.sh
mkdir -p build
# A first build's log is not lost to the next run.
if [ -f "$log" ]; then
    mv -f "$log" "$log.1"
fi
: >"$log"
# A build folder that is set up already (by an earlier run or by scripts/test.sh) keeps its
# settings; Ninja reconfigures by itself when a CMake file changed.
if [ ! -f build/build.ninja ]; then
    stage "configuring"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1 ||
        failed "configuring"
fi
if [ -x build/bin/ZendrelLumivane2 ]; then
    stage "building what changed"
else
    stage "building the program (first time: about 10 CPU-minutes, 5 minutes on 2 cores," \
          "1.5 on 8)"
fi
cmake --build build --target ZendrelLumivane2 lvmonctl 2>&1 | tee -a "$log" | progress ||
    failed "building"
stage "starting Lumivane 2 (its log: ~/.local/share/Zendrel/Lumivane 2/log/)"
exec ./build/bin/ZendrelLumivane2 "$@"
