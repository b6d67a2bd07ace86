#!/usr/bin/env bash
# xserver-run.sh xvfb <command> [args...]
# Runs the command under an X server of its own and stops the server however the command ends.
# -displayfd lets the server pick a free display, so parallel tests never collide.
set -u

kind=${1:-}
shift || true
if [ "$kind" != "xvfb" ]; then
    echo "xserver-run.sh: unknown X server '$kind'" >&2
    exit 2
fi

tmp=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/server.log" &
server=$!
for _ in $(seq 1 200); do
    [ -s "$tmp/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
display=$(head -n 1 "$tmp/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "xserver-run.sh: Xvfb did not start" >&2
    cat "$tmp/server.log" >&2
    exit 1
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
