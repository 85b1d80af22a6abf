#!/usr/bin/env bash
# Fault injection and fault scenarios: the countdown tests, the broken
# servers, the large bodies and the hundred polls, beside the two tests that
# take minutes (a body that stalls until the client's own 180-second
# time-out, and the error text of every int), which CTest starts first.
. "$(dirname "$0")/../lib/stage.sh"

cmake --preset faults-strict >/dev/null
cmake --build build/faults -j "$KALVENOR_JOBS" --target kalvenor_fault_stop_tests \
      kalvenor_fault_server_tests kalvenor_fault_alloc_tests kalvenor_fault_long_tests
# The stalled transfer only waits, so it gets a slot beyond the cores.
ctest_noting_skips --test-dir build/faults --output-on-failure -L faults -j "$((KALVENOR_JOBS + 1))"
