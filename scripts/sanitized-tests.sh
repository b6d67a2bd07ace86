#!/usr/bin/env bash
# Shared by tsan-tests.sh and asan-tests.sh: configures <build folder> with <cmake option>=ON,
# builds the test programs whose CTest names match <regex> and runs them through CTest. The
# caller puts the sanitizer's options into the environment.
# Usage: scripts/sanitized-tests.sh <build folder> <cmake option> <ctest name regex>
set -euo pipefail
cd "$(dirname "$0")/.."
folder="$1"
option="$2"
tests="$3"
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$option=ON" \
    -DLV_BUILD_BENCH=OFF >/dev/null
targets=$(ctest --test-dir "$folder" -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: *\([a-z]*\)-\(.*\)$/\1_tst_\2/p')
cmake --build "$folder" -j "${LV_JOBS:-4}" --target $targets
ctest --test-dir "$folder" -R "$tests" --output-on-failure
