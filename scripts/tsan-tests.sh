#!/usr/bin/env bash
# Builds the given test programs with ThreadSanitizer in build-tsan and runs them through CTest.
# Usage: scripts/tsan-tests.sh [ctest name regex] (default: the monitor-model stress tests)
set -euo pipefail
cd "$(dirname "$0")/.."
tests="${1:-^shared-(lvsynctasks|lvmonitormodel)$}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_SANITIZE_THREAD=ON \
    -DLV_BUILD_BENCH=OFF >/dev/null
targets=$(ctest --test-dir build-tsan -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: *\([a-z]*\)-\(.*\)$/\1_tst_\2/p')
cmake --build build-tsan -j "${LV_JOBS:-3}" --target $targets
# Qt is not instrumented: its own synchronisation is taken as given, races in our code are not.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan -R "$tests" --output-on-failure
