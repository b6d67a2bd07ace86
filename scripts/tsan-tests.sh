#!/usr/bin/env bash
# Builds the given test programs with ThreadSanitizer in build-tsan and runs them through CTest.
# Usage: scripts/tsan-tests.sh [ctest name regex] (default: the monitor-model stress tests)
set -euo pipefail
cd "$(dirname "$0")/.."
tests="${1:-^shared-(lvsynctasks|lvmonitormodel)$}"
# Qt is not instrumented: its own synchronisation is taken as given, races in our code are not.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
LV_JOBS="${LV_JOBS:-3}" exec scripts/sanitized-tests.sh build-tsan LV_SANITIZE_THREAD "$tests"
