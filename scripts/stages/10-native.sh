#!/usr/bin/env bash
# Native x86-64 build of the module, the tools and the tests; runs CTest.
set -euo pipefail
cd "$KALVENOR_ROOT"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$KALVENOR_JOBS"
ctest --test-dir build/native --output-on-failure -j "$KALVENOR_JOBS"
