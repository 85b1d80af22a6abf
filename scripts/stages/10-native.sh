#!/usr/bin/env bash
# Native x86-64 build of the module, the tools and the tests; checks that the
# module exports Run and nothing else, then runs CTest.
set -euo pipefail
# Runnable alone: the repository root and the build jobs have defaults.
KALVENOR_ROOT="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
cd "$KALVENOR_ROOT"
build=build/native
# PostgreSQL and systemd on: a missing libpq or libsystemd fails the stage instead
# of leaving their tests out.
cmake --preset native -DKALVENOR_WERROR=ON -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WITH_SYSTEMD=ON >/dev/null
cmake --build "$build" -j "$KALVENOR_JOBS"

exports="$(nm -D --defined-only "$build/bin/Kalvenor.so" | awk '{ print $3 }')"
if [ "$exports" != "Run" ]; then
  echo "FAIL: Kalvenor.so must export exactly Run, exports: $exports"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$KALVENOR_JOBS"
