#!/usr/bin/env bash
# The other CMake build types beside the RelWithDebInfo of stage 10: Debug,
# Release and MinSizeRel, each with warnings as errors (each optimisation
# level has warnings of its own), built whole and run by CTest without the
# tests that take minutes.
. "$(dirname "$0")/../lib/stage.sh"

for type in Debug Release MinSizeRel; do
  build="build/type-$type"
  echo "---- $type ($build)"
  # MinSizeRel is built without PostgreSQL and without libsystemd, as the
  # Windows host is: SQLite only, no notify protocol.
  postgres=ON
  if [ "$type" = MinSizeRel ]; then postgres=OFF; fi
  cmake --preset native-strict -B "$build" -DCMAKE_BUILD_TYPE="$type" -DKALVENOR_WITH_POSTGRES="$postgres" \
        -DKALVENOR_WITH_SYSTEMD="$postgres" -DKALVENOR_BUILD_FUZZERS=OFF \
        -DKALVENOR_BUILD_BENCHMARKS=OFF -DKALVENOR_LONG_FAULT_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$KALVENOR_JOBS"
  ctest_noting_skips --test-dir "$build" --output-on-failure -j "$KALVENOR_JOBS" -LE long
done
