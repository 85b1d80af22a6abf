#!/usr/bin/env bash
# The unit, integration and fault tests (and the tools' tests) built and run
# under AddressSanitizer with LeakSanitizer, then under
# UndefinedBehaviorSanitizer. Any report ends the test that made it, and so
# fails the stage. The fault tests that take minutes run in the fault stage
# only; the allocation-failure test is left out of the AddressSanitizer build
# (it replaces operator new).
. "$(dirname "$0")/../lib/stage.sh"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for preset in asan ubsan; do
  dir="build/$preset"
  echo "---- $preset ($dir)"
  cmake --preset "$preset-strict" -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WITH_SYSTEMD=ON >/dev/null
  cmake --build "$dir" -j "$KALVENOR_JOBS"
  # libfaketime and AddressSanitizer both replace the clock functions, so the
  # host's clock-set-back test runs in the other builds only (it skips
  # itself here, and a skip would fail the stage under CI=true).
  leave_out=()
  if [ "$preset" = asan ]; then leave_out=(-E '^HostEndToEnd\.AClockSetBackByAnHourKeepsThePollsComing$'); fi
  ctest_noting_skips --test-dir "$dir" --output-on-failure -j "$KALVENOR_JOBS" -LE long "${leave_out[@]}"
done
