#!/bin/sh
# Runs a test program with a HOME and XDG folders made afresh for this run and removed after it,
# so that no run sees what an earlier run (or a parallel repeat) left behind.
# As root, system-scope settings (/etc/xdg) would be read and written for real: the run then gets
# an empty folder of its own in their place, in a mount namespace of its own (also in a chroot:
# cmake/lv-private-mounts.sh).
# The program's own variables (LUMIVANE_*) come from the test's registration alone, never from the
# shell that runs the tests: a time scale exported there would slow every simulated monitor.
# LV_TEST_OWN_ENVIRONMENT names those the registration sets; every other one is dropped.
set -eu
for name in $(env | sed -n 's/^\(LUMIVANE_[A-Za-z0-9_]*\)=.*/\1/p'); do
    case " ${LV_TEST_OWN_ENVIRONMENT:-} " in
    *" $name "*) ;;
    *) unset "$name" ;;
    esac
done
unset LV_TEST_OWN_ENVIRONMENT
private_mounts="$(dirname "$0")/lv-private-mounts.sh"
home=$(mktemp -d "${TMPDIR:-/tmp}/lv-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME="$home"
XDG_CONFIG_HOME="$home/.config"
XDG_DATA_HOME="$home/.local/share"
XDG_CACHE_HOME="$home/.cache"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
# A Qt test (its arguments end in -v1) also logs to a file, whose failures are said again at the
# end: a long log cut short in the middle still names them.
qtest_log=
for last in "$@"; do :; done
if [ "${last:-}" = "-v1" ]; then
    qtest_log="$home/qtest-log.txt"
    set -- "$@" -o "$qtest_log,txt" -o -,txt
fi
status=0
if [ "$(id -u)" -eq 0 ] && [ -d /etc/xdg ] && sh "$private_mounts" true 2>/dev/null; then
    mkdir "$home/sysconf"
    sh "$private_mounts" sh -c 'mount --bind "$1" /etc/xdg && shift && exec "$@"' sh \
        "$home/sysconf" "$@" || status=$?
else
    "$@" || status=$?
fi
if [ "$status" -ne 0 ] && [ -n "$qtest_log" ] && grep -q '^FAIL!' "$qtest_log" 2>/dev/null; then
    echo "---- failed (said above) ----"
    grep -A8 '^FAIL!' "$qtest_log" | head -n 120
fi
exit "$status"
