#!/usr/bin/env bash
# The unit, integration and fault tests (and the tools' tests) built and run
# under AddressSanitizer with LeakSanitizer, then under
# UndefinedBehaviorSanitizer. Any report ends the test that made it, and so
# fails the stage. The fault tests that take minutes run in the fault stage
# only; the allocation-failure test is left out of the AddressSanitizer build
# (it replaces operator new).
set -euo pipefail
# Runnable alone: the repository root and the build jobs have defaults.
KALVENOR_ROOT="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
cd "$KALVENOR_ROOT"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for preset in asan ubsan; do
  dir="build/$preset"
  echo "---- $preset ($dir)"
  cmake --preset "$preset" -DKALVENOR_WERROR=ON -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WITH_SYSTEMD=ON >/dev/null
  cmake --build "$dir" -j "$KALVENOR_JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$KALVENOR_JOBS" -LE long
done
