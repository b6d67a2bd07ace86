#!/usr/bin/env bash
# Shared by tsan-tests.sh and asan-tests.sh: configures <build folder> with <cmake option>=ON,
# builds the test programs whose CTest names match <regex> and runs them through CTest, LV_JOBS
# (default 4) at a time. The caller puts the sanitizer's options into the environment.
# Usage: scripts/sanitized-tests.sh <build folder> <cmake option> <ctest name regex>
set -euo pipefail
cd "$(dirname "$0")/.."
folder="$1"
option="$2"
tests="$3"
jobs="${LV_JOBS:-4}"
SECONDS=0
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$option=ON" \
    -DLV_BUILD_BENCH=OFF >/dev/null
targets=$(ctest --test-dir "$folder" -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: *\([a-z]*\)-\(.*\)$/\1_tst_\2/p')
if [ -z "$targets" ]; then
    echo "sanitized-tests: no test matches $tests" >&2
    exit 1
fi
cmake --build "$folder" -j "$jobs" --target $targets
echo "sanitized-tests: built in $SECONDS s"
SECONDS=0
status=0
ctest --test-dir "$folder" -j "$jobs" -R "$tests" --output-on-failure || status=$?
echo "sanitized-tests: $(echo "$targets" | wc -l) tests ran in $SECONDS s"
exit $status
