#!/usr/bin/env bash
# Native x86-64 build of the module, the tools and the tests; checks that the
# module exports Run and nothing else, then runs CTest.
. "$(dirname "$0")/../lib/stage.sh"
build=build/native
# PostgreSQL and systemd on: a missing libpq or libsystemd fails the stage instead
# of leaving their tests out.
cmake --preset native-strict -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WITH_SYSTEMD=ON >/dev/null
cmake --build "$build" -j "$KALVENOR_JOBS"

exports="$(nm -D --defined-only "$build/bin/Kalvenor.so" | awk '{ print $3 }')"
if [ "$exports" != "Run" ]; then
  echo "FAIL: Kalvenor.so must export exactly Run, exports: $exports"
  exit 1
fi
ctest_noting_skips --test-dir "$build" --output-on-failure -j "$KALVENOR_JOBS"
