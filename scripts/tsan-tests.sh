#!/usr/bin/env bash
# Builds the given test programs with ThreadSanitizer in build-tsan and runs them through CTest.
# Usage: scripts/tsan-tests.sh [ctest name regex]
# Default: the monitor-access layer, the monitor model with its write queue, the module base, the
# sync tasks and every package test.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0
monitor='monitor-(monitorinfo|simbackend|vcpchannel|monitormanager|ddcci|edid|i2cbackend|lvmonctl|monitormodel)'
shared='shared-(lvsynctasks|lvmonitormodel|lvmonitormodel_features|lvmodelmoduleinterface|lvwritequeue)'
tests="${1:-^($monitor|$shared|pkg-.*)$}"
# Tests that start helper processes after their threads: the monitor tool, a session bus, a sound
# server, amixer for the system volume (any test that makes a series monitor model).
forking='^(monitor-lvmonctl|pkg-(lvmonctl_plugin|lvbrightness|lvbrightness_panel|lvsoftwaredimming_x11|lvvolume|kxmonitormodel))$'
jobs="${LV_JOBS:-3}"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_SANITIZE_THREAD=ON \
    -DLV_BUILD_BENCH=OFF >/dev/null
names=$(ctest --test-dir build-tsan -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: *\([a-z]*-.*\)$/\1/p')
if [ -z "$names" ]; then
    echo "tsan-tests: no test matches $tests" >&2
    exit 1
fi
cmake --build build-tsan -j "$jobs" --target $(echo "$names" | sed 's/^\([a-z]*\)-/\1_tst_/')
echo "tsan-tests: built in ${SECONDS} s"

# Qt and the other libraries are not instrumented: their own synchronisation and what they do
# inside (ignore_noninstrumented_modules) is taken as given, races in our code are not.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
plain=$(echo "$names" | grep -Ev "$forking" | paste -sd '|' || true)
helpers=$(echo "$names" | grep -E "$forking" | paste -sd '|' || true)
started=$SECONDS
status=0
if [ -n "$plain" ]; then
    ctest --test-dir build-tsan -j "$jobs" -R "^($plain)$" --output-on-failure || status=1
fi
if [ -n "$helpers" ]; then
    TSAN_OPTIONS="die_after_fork=0 $TSAN_OPTIONS" \
        ctest --test-dir build-tsan -j "$jobs" -R "^($helpers)$" --output-on-failure || status=1
fi
echo "tsan-tests: $(echo "$names" | wc -l) tests ran in $((SECONDS - started)) s"
exit $status
