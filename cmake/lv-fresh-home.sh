#!/bin/sh
# Runs a test program with a HOME and XDG folders made afresh for this run and removed after it,
# so that no run sees what an earlier run (or a parallel repeat) left behind.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/lv-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME="$home"
XDG_CONFIG_HOME="$home/.config"
XDG_DATA_HOME="$home/.local/share"
XDG_CACHE_HOME="$home/.cache"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
"$@"
