#!/bin/sh
# Runs a test program with a HOME and XDG folders made afresh for this run and removed after it,
# so that no run sees what an earlier run (or a parallel repeat) left behind.
# As root, system-scope settings (/etc/xdg) would be read and written for real: the run then gets
# an empty folder of its own in their place, in a mount namespace of its own (also in a chroot:
# cmake/lv-private-mounts.sh).
set -eu
private_mounts="$(dirname "$0")/lv-private-mounts.sh"
home=$(mktemp -d "${TMPDIR:-/tmp}/lv-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME="$home"
XDG_CONFIG_HOME="$home/.config"
XDG_DATA_HOME="$home/.local/share"
XDG_CACHE_HOME="$home/.cache"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
status=0
if [ "$(id -u)" -eq 0 ] && [ -d /etc/xdg ] && sh "$private_mounts" true 2>/dev/null; then
    mkdir "$home/sysconf"
    sh "$private_mounts" sh -c 'mount --bind "$1" /etc/xdg && shift && exec "$@"' sh \
        "$home/sysconf" "$@" || status=$?
else
    "$@" || status=$?
fi
exit "$status"
