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
# The test programs that the matching tests run: a program cut into parts is several tests.
targets=$(ctest --test-dir "$folder" -N -V -R "$tests" \
    | sed -n 's|^[0-9]*: Test command: .*/\([a-z]*_tst_[A-Za-z0-9_]*\)".*$|\1|p' | sort -u)
if [ -z "$targets" ]; then
    echo "sanitized-tests: no test matches $tests" >&2
    exit 1
fi
cmake --build "$folder" -j "$jobs" --target $targets
echo "sanitized-tests: built in $SECONDS s"
SECONDS=0
status=0
ctest --test-dir "$folder" -j "$jobs" -R "$tests" --output-on-failure || status=$?
echo "sanitized-tests: $(echo "$targets" | wc -l) test programs ran in $SECONDS s"
exit $status
