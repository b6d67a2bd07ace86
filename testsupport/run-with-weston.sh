#!/usr/bin/env bash
# run-with-weston.sh <headless|x11> <program> [arguments...]
#
# Starts a private weston with its desktop shell and no weston.ini, runs the program as its client
# (WAYLAND_DISPLAY, QT_QPA_PLATFORM=wayland) and stops weston however the program ends; the
# program's exit code is the script's.
#   headless  weston's headless backend: one 1920x1080 output drawn with pixman, no seat (the
#             program gets QT_IM_MODULE=compose: Qt's Wayland text input needs a seat).
#   x11       weston's X11 backend in the X server that DISPLAY names: one 1600x1000 output (a
#             window at the X screen's origin), and a seat whose pointer and keyboard are the X
#             server's, so that xdotool drives weston. The program keeps DISPLAY.
# weston's socket and runtime folder are private to the run. weston also gets SIGTERM when this
# script dies (even by SIGKILL), through the parent-death signal.
set -uo pipefail

kind=${1:-}
shift || true
if [ $# -eq 0 ] || { [ "$kind" != headless ] && [ "$kind" != x11 ]; }; then
    echo "usage: $0 <headless|x11> <program> [arguments...]" >&2
    exit 2
fi

tmp=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp/lv-weston.XXXXXX") || exit 2
weston_pid=
program_pid=

cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; fi
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null
        wait "$weston_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

fail() {
    echo "run-with-weston: $*" >&2
    [ -f "$work/weston.log" ] && tail -n 40 "$work/weston.log" >&2
    exit 2
}

# weston wants a runtime folder that only its user can enter.
mkdir -m 700 "$work/run" || fail "cannot make the runtime folder"
socket="$work/run/wayland-test"
case "$kind" in
headless)
    backend=(--backend=headless-backend.so --width=1920 --height=1080)
    ;;
x11)
    [ -n "${DISPLAY:-}" ] || fail "the x11 backend needs DISPLAY"
    backend=(--backend=x11-backend.so --width=1600 --height=1000)
    ;;
esac
XDG_RUNTIME_DIR="$work/run" setpriv --pdeathsig TERM -- \
    env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET \
    weston "${backend[@]}" --use-pixman --socket=wayland-test --idle-time=0 --no-config \
    >"$work/weston.log" 2>&1 &
weston_pid=$!

# Ready once a client gets the compositor's globals: a readiness poll, not a timing assumption.
ready=
for _ in $(seq 3000); do
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        fail "weston ended before it answered"
    fi
    if WAYLAND_DISPLAY="$socket" timeout 10 weston-info 2>/dev/null | grep -q wl_compositor; then
        ready=1
        break
    fi
    sleep 0.02
done
[ -n "$ready" ] || fail "weston did not answer"

export WAYLAND_DISPLAY="$socket"
export QT_QPA_PLATFORM=wayland
if [ "$kind" = headless ]; then
    export QT_IM_MODULE=compose
    unset DISPLAY
fi
"$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=
exit "$status"
