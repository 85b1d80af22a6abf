#!/usr/bin/env bash
# cmake --install into a scratch prefix: the programs, the module, the header
# and the unit land in their folders, the unit names the installed host, and
# the installed host finds the installed module by itself.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
libdir="$(cd "$prefix" && find lib* -type d -name kalvenor -print -quit)"
[ -n "$libdir" ] || fail "no kalvenor module folder under $prefix/lib*"
for file in bin/kalvenor-host bin/aoc-sim "$libdir/Kalvenor.so" include/kalvenor.h include/kalvenor_texts.h \
            lib/systemd/system/kalvenor-host.service share/doc/kalvenor/kalvenor-host.env \
            share/doc/kalvenor/kalvenor-host.logrotate share/doc/kalvenor/operations.md; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
# The module's folder is the library folder of the configured build
# (lib/<multiarch> only for a build configured with the prefix /usr).
configured_libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
[ "$libdir" = "$configured_libdir/kalvenor" ] || fail "the module is in $libdir, not $configured_libdir/kalvenor"
unit="$prefix/lib/systemd/system/kalvenor-host.service"
grep -q "^ExecStart=$prefix/bin/kalvenor-host " "$unit" || fail "the unit does not start $prefix/bin/kalvenor-host"
if grep -qE "@[A-Za-z_]+@" "$unit"; then fail "the unit holds an unreplaced @NAME@"; fi
# An empty setting must not become an empty argument where "none" is meant:
# the host refuses empty values, so the optional user name is a whole option.
if grep -q '{KALVENOR_USER}' "$unit"; then fail "the unit passes \${KALVENOR_USER}, empty by default"; fi
# systemd's own reading of the unit: a setting it cannot parse is only a
# warning to it, so any output fails.
verify="$(systemd-analyze verify "$unit" 2>&1)" || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
# The unit's confinement: an exposure of at most 2.5 (systemd-analyze's
# scale of 0 to 100 inside).
systemd-analyze security --offline=true --threshold=25 "$unit" >"$prefix/security.txt" 2>&1 ||
  fail "systemd-analyze rates the unit above 2.5: $(grep Overall "$prefix/security.txt")"
# Nothing listens on port 9 of 127.0.0.1: the poll fails (1); a module that
# is not found would be a set-up error (2).
status=0
"$prefix/bin/kalvenor-host" --server 127.0.0.1 --port 9 --interval 0 --once --log "$prefix/host.log" || status=$?
[ "$status" = 1 ] || fail "the installed host exited $status: $(cat "$prefix/host.log" 2>/dev/null)"
grep -q "module $prefix/$libdir/Kalvenor.so" "$prefix/host.log" || fail "the installed module was not used"
echo "install: ok ($prefix)"
