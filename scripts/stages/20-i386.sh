#!/usr/bin/env bash
# Linux i386 build (-m32, Debian's :i386 libcurl and GoogleTest): the module,
# the unit and integration tests and the ABI test host, run by CTest. The
# reference host and the simulator are x86-64 tools and are not built here.
. "$(dirname "$0")/../lib/stage.sh"
build=build/i386
cmake --preset i386-strict >/dev/null
cmake --build "$build" -j "$KALVENOR_JOBS"

module="$build/bin/Kalvenor.so"
if ! readelf -h "$module" | grep -q 'Machine:.*Intel 80386'; then
  echo "FAIL: $module is not an i386 module"
  exit 1
fi
exports="$(nm -D --defined-only "$module" | awk '{ print $3 }')"
if [ "$exports" != "Run" ]; then
  echo "FAIL: $module must export exactly Run, exports: $exports"
  exit 1
fi

# The ABI test is part of this stage; fail if it is missing from the suite.
if ! ctest --test-dir "$build" -N -L abi | grep -q 'Total Tests: [1-9]'; then
  echo "FAIL: the ABI test (label abi) is not in the i386 test suite"
  exit 1
fi
ctest_noting_skips --test-dir "$build" --output-on-failure -j "$KALVENOR_JOBS"
