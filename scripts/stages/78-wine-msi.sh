#!/usr/bin/env bash
# kalvenor-host.msi under Wine: scripts/package-windows.sh (Schannel) builds
# the zip and the installer, and tests/wine_host/msi.sh installs and
# uninstalls it with msiexec in a clean private prefix of its own: the
# files alone, settings that the host refuses (nothing is left), and the
# service registered with the operator's settings, polling aoc-sim, then
# removed by the uninstall with the data left in place.
#
# When Wine cannot start here the stage fails under CI=true, and is
# skipped (and listed as skipped) otherwise.
. "$(dirname "$0")/../lib/stage.sh"
root="$KALVENOR_ROOT"
jobs="$KALVENOR_JOBS"
stage_start=$SECONDS
out="$root/build/wine-msi-run"

. "$root/scripts/lib/wine.sh"
wine_begin "$out"
trap wine_stop EXIT

build_windows_package
cmake --preset tools-strict -B build/wine-sim >/dev/null
cmake --build build/wine-sim -j "$jobs" --target aoc-sim >/dev/null
echo "$stage: builds ready after $((SECONDS - stage_start)) s"

wine_ready

status=0
bash tests/wine_host/msi.sh --msi "$root/build/windows-package/kalvenor-host.msi" --linux-bin "$root/build/wine-sim/bin" \
  --out "$out/msi" || status=$?
echo "$stage: stage $((SECONDS - stage_start)) s"
if [ "$status" -ne 0 ]; then
  echo "$stage: kalvenor-host.msi FAILED (the installer's logs: $out/msi)"
  exit 1
fi
echo "$stage: kalvenor-host.msi passed"
