#!/usr/bin/env bash
# run-with-xserver.sh <xvfb|xvfb-wm|xvfb-wm-cm|xorg-dummy> <program> [arguments...]
#
# Starts a private X server, runs the program against it (DISPLAY, QT_QPA_PLATFORM=xcb) and stops
# the server however the program ends; the program's exit code is the script's.
#   xvfb        Xvfb with one RandR output "screen", 1920x1080 (LV_XVFB_SCREEN, e.g. 2560x1440x24,
#               gives another size).
#   xvfb-wm     the same with the openbox window manager (two desktops, openbox-rc.xml), ready
#               once openbox runs its start-up command.
#   xvfb-wm-cm  xvfb-wm with the compositing manager xcompmgr, ready once its window shows among
#               the root's children; it takes the selection _NET_WM_CM_S0 a moment later, which
#               a test waits for.
#   xorg-dummy  Xorg with the dummy driver and two 1920x1080 outputs side by side: DUMMY0 at 0,0
#               and DUMMY1 at 1920,0 (a 3840x1080 screen).
# -displayfd lets the server take the first free display, so parallel tests never meet. The server
# also gets SIGTERM when this script dies (even by SIGKILL), through the parent-death signal.
set -uo pipefail

kind=${1:-}
shift || true
case "$kind" in
xvfb | xvfb-wm | xvfb-wm-cm | xorg-dummy) ;;
*) kind= ;;
esac
if [ $# -eq 0 ] || [ -z "$kind" ]; then
    echo "usage: $0 <xvfb|xvfb-wm|xvfb-wm-cm|xorg-dummy> <program> [arguments...]" >&2
    exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp/lv-xserver.XXXXXX") || exit 2
server_pid=
program_pid=
wm_pid=
cm_pid=

cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; fi
    if [ -n "$cm_pid" ]; then kill "$cm_pid" 2>/dev/null; fi
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null; fi
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

fail() {
    echo "run-with-xserver: $*" >&2
    for log in "$work"/server.err "$work"/Xorg.log; do
        [ -f "$log" ] && tail -n 40 "$log" >&2
    done
    exit 2
}

# The servers want the socket folder owned by root and sticky; made here when root.
if [ ! -d "$tmp/.X11-unix" ] && [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$tmp/.X11-unix" && chmod 1777 "$tmp/.X11-unix"
fi

mkfifo "$work/displayfd" || fail "cannot make the display pipe"

case "$kind" in
xvfb | xvfb-wm | xvfb-wm-cm)
    setpriv --pdeathsig TERM -- \
        Xvfb -displayfd 3 -screen 0 "${LV_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
        3>"$work/displayfd" >"$work/server.err" 2>&1 &
    server_pid=$!
    ;;
xorg-dummy)
    cp "$here/xorg-dummy.conf" "$work/xorg.conf" || fail "cannot copy the configuration"
    run_as=()
    if [ "$(id -u)" -eq 0 ]; then
        # As root (CI) the server runs as nobody, so it never touches the consoles.
        chown -R nobody "$work" || fail "cannot hand the work folder to nobody"
        run_as=(--reuid=nobody --regid=nogroup --clear-groups)
    fi
    (cd "$work" && exec setpriv "${run_as[@]}" --pdeathsig TERM -- \
        Xorg -config xorg.conf -logfile "$work/Xorg.log" -noreset -nolisten tcp -novtswitch \
        -displayfd 3 3>"$work/displayfd" >"$work/server.err" 2>&1) &
    server_pid=$!
    ;;
esac

display=
read -r -t 60 display <"$work/displayfd"
[ -n "$display" ] || fail "$kind did not start"

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export LV_TEST_XSERVER="$kind"
unset XAUTHORITY WAYLAND_DISPLAY

if [ "$kind" = xvfb-wm ] || [ "$kind" = xvfb-wm-cm ]; then
    # openbox runs its start-up command once it manages the screen: its own sign of readiness
    # (it names itself on the root window earlier, while it still loads its theme).
    setpriv --pdeathsig TERM -- \
        openbox --sm-disable --config-file "$here/openbox-rc.xml" \
        --startup "touch '$work/wm.ready'" >"$work/wm.err" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 1200); do
        [ -e "$work/wm.ready" ] && break
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -e "$work/wm.ready" ]; then
        if kill -0 "$wm_pid" 2>/dev/null; then
            fail "openbox did not come up within 120 s; it printed: $(cat "$work/wm.err")"
        fi
        fail "openbox ended before it came up; it printed: $(cat "$work/wm.err")"
    fi
fi

if [ "$kind" = xvfb-wm-cm ]; then
    setpriv --pdeathsig TERM -- xcompmgr >"$work/cm.err" 2>&1 &
    cm_pid=$!
    for _ in $(seq 1 600); do
        xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"' && break
        kill -0 "$cm_pid" 2>/dev/null || fail "xcompmgr ended; it printed: $(cat "$work/cm.err")"
        sleep 0.1
    done
    xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"' \
        || fail "xcompmgr did not come up within 60 s"
fi

if [ "$kind" = xorg-dummy ]; then
    xrandr --output DUMMY0 --mode 1920x1080 \
        && xrandr --addmode DUMMY1 1920x1080 \
        && xrandr --output DUMMY1 --mode 1920x1080 --right-of DUMMY0 \
        || fail "cannot set up the two outputs"
fi

setpriv --pdeathsig KILL -- "$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=
exit "$status"
