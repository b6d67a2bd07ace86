#!/usr/bin/env bash
# Builds the given test programs with ThreadSanitizer in build-tsan and runs them through CTest.
# Usage: scripts/tsan-tests.sh [ctest name regex]
# Default: the task queue, the monitor-access layer, the monitor model with its write queue, the
# module base, the sync tasks, the file upload, every package test and the brightness sync's
# stress test.
set -euo pipefail
cd "$(dirname "$0")/.."
monitor='monitor-(monitorinfo|simbackend|vcpchannel|monitormanager|ddcci|edid|i2cbackend|lvmonctl|monitormodel)'
shared='shared-(lvsynctasks|lvmonitormodel|lvmonitormodel_features|lvmodelmoduleinterface|lvwritequeue)'
app='app-lvbrightnesssync_stress'
tests="${1:-^(core-xdispatch|core-xfileupload|$monitor|$shared|$app|pkg-.*)$}"
# Qt and the other libraries are not instrumented: what they do inside is taken as given
# (ignore_noninstrumented_modules), races in our code are not.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
exec scripts/sanitized-tests.sh build-tsan LV_SANITIZE_THREAD "$tests"
