#!/usr/bin/env bash
# The machine tests (tests/vm/): a Debian 12 machine with a real systemd,
# built with mmdebstrap from this machine's Debian mirror and kept under
# build/vm/, booted under qemu's plain emulation with no network. The SQLite
# store through a power cut just after a poll's summary (with --db, then
# with --calls too), and the service under systemd: readiness and status,
# reload, the watchdog, stop, set-up errors, a full disk, its confinement,
# an upgrade, remove and purge. Runs after the native build, whose programs
# it copies into the machine.
. "$(dirname "$0")/../lib/stage.sh"
for tool in qemu-system-x86_64 qemu-img mmdebstrap mke2fs; do
  command -v "$tool" >/dev/null || stage_cannot_run "$tool is not installed (scripts/setup.sh installs it)"
done
[ "$(id -u)" -eq 0 ] || stage_cannot_run "mmdebstrap builds the machine's image as root"
build=build/native
# The same configuration as stage 10, so that its build is reused.
cmake --preset native-strict -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WITH_SYSTEMD=ON >/dev/null
cmake --build "$build" -j "$KALVENOR_JOBS" --target kalvenor-host aoc-sim Kalvenor
# The service checks install the Debian package (stage 82 builds it, with
# the version just below it for the upgrade); run alone, this stage builds it.
if ! compgen -G "build/debian/kalvenor-host_*.deb" >/dev/null || ! compgen -G "build/debian/prev/*.deb" >/dev/null; then
  bash scripts/package-debian.sh --prev --no-lint
fi
KALVENOR_VM_CPUS="$(( KALVENOR_JOBS < 2 ? 1 : 2 ))" bash tests/vm/run.sh
