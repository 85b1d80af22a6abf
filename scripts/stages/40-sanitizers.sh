#!/usr/bin/env bash
# The unit, integration and fault tests (and the tools' tests) built and run
# under AddressSanitizer with LeakSanitizer, then under
# UndefinedBehaviorSanitizer. Any report ends the test that made it, and so
# fails the stage. The fault tests that take minutes run in the fault stage
# only; the allocation-failure test is left out of the AddressSanitizer build
# (it replaces operator new).
set -euo pipefail
cd "$KALVENOR_ROOT"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for run in asan:address ubsan:undefined; do
  dir="build/${run%%:*}"
  sanitizer="${run#*:}"
  echo "---- $sanitizer ($dir)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVENOR_WERROR=ON -DKALVENOR_SANITIZE="$sanitizer" \
        -DKALVENOR_BUILD_TESTS=ON -DKALVENOR_BUILD_TOOLS=ON -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_BUILD_FUZZERS=OFF \
        -DKALVENOR_BUILD_BENCHMARKS=OFF -DKALVENOR_LONG_FAULT_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$KALVENOR_JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$KALVENOR_JOBS" -LE long
done
