#!/usr/bin/env bash
# Installs what is missing, checks the formatting, configures with warnings as errors and clazy's
# checks in the compiler, builds, lints the QML modules and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_WARNINGS_AS_ERRORS=ON \
    -DLV_CLAZY=ON
cmake --build build
cmake --build build --target all_qmllint
# The tests mostly wait on the programs, servers and timers they start (a whole run takes about six
# CPU-minutes), so at least six run at once, on two cores too.
jobs=$(nproc)
if [ "$jobs" -lt 6 ]; then
    jobs=6
fi
ctest --test-dir build --output-on-failure -j "$jobs"
