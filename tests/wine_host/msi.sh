#!/usr/bin/env bash
# kalvenor-host.msi under Wine's msiexec, in a clean prefix, as an operator
# uses it (scripts/stages/78-wine-msi.sh builds it and runs this):
#  - /i without settings installs the files into Program Files\Kalvenor
#    (the headers in include\ equal to the repository's) and registers no
#    service; /x removes them;
#  - /i with SERVICE_OPTIONS that the host refuses (a poll limit) fails
#    (kalvenor-host's message reaches msiexec's standard error under Wine)
#    and is rolled back: no files, no service;
#  - /i with SERVICE_NAME and SERVICE_OPTIONS registers the service from
#    Program Files (a path with a blank) and starts it; it polls aoc-sim
#    and stores the calls;
#  - /x stops the service (its closing line: stopped by the service
#    manager), removes it and the files, and leaves the data.
# Each step prints its verdict; the closing line is "N passed, N failed".
#
# Usage: msi.sh --msi MSI --linux-bin DIR --out DIR
#   WINEPREFIX  (environment) a booted clean prefix whose wineserver runs
#   --linux-bin holds aoc-sim for Linux
# Exit status: 0 when every step passed, 1 when one failed, 2 for a usage error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/lib/aoc-sim.sh"
# poll and ending_of of the cases' helpers.
. "$here/lib/case.sh"

msi="" linux_bin="" out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --msi) msi="$2"; shift 2 ;;
    --linux-bin) linux_bin="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: msi.sh --msi MSI --linux-bin DIR --out DIR" >&2; exit 2 ;;
  esac
done
[ -f "$msi" ] && [ -x "$linux_bin/aoc-sim" ] && [ -n "$out" ] || { echo "usage: msi.sh --msi MSI --linux-bin DIR --out DIR" >&2; exit 2; }
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ] || { echo "msi.sh: WINEPREFIX names no booted prefix" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
msi_path="Z:$(cd "$(dirname "$msi")" && pwd | tr / '\\')\\$(basename "$msi")"
program_files="$WINEPREFIX/drive_c/Program Files"
installed="$program_files/Kalvenor"
data="$WINEPREFIX/drive_c/msi-data"
name=KalvenorMSI
rm -rf "$data"
mkdir -p "$data"

passed=0 failed=0
step_passed() { echo "  ok: $*"; passed=$((passed + 1)); }
step_failed() { echo "  FAILED: $*"; failed=$((failed + 1)); }

bounded() { timeout "$1" "${@:2}"; }
# msiexec ACTION ARGS...: sets msi_status; the installer's log in out/LOG.
msiexec_run() {
  local log="$1"
  shift
  msi_status=0
  bounded 180 wine msiexec "$@" /qn /l*v "Z:$(echo "$out/$log" | tr / '\\')" >"$out/$log.out" 2>&1 || msi_status=$?
}
service_state() { bounded 60 wine sc query "$name" 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: *\([0-9]*\).*/\1/p'; }
no_service() { ! bounded 60 wine sc query "$name" >/dev/null 2>&1; }
has_line() { grep -qs -- "$2" "$1"; }
headers_equal() {
  cmp -s "$installed/include/kalvenor.h" "$root/include/kalvenor.h" &&
    cmp -s "$installed/include/kalvenor_texts.h" "$root/include/kalvenor_texts.h"
}

echo "msi.sh: $(basename "$msi") ($(stat -c %s "$msi") bytes)"

# --- Files only -------------------------------------------------------------------
msiexec_run plain-install.log /i "$msi_path"
if [ "$msi_status" = 0 ] && [ -f "$installed/kalvenor-host.exe" ] && [ -f "$installed/Kalvenor.dll" ] &&
  [ -f "$installed/libcurl.dll" ] && [ -f "$installed/aoc-sim.exe" ] && [ -f "$installed/README.txt" ] &&
  headers_equal && no_service; then
  step_passed "/i without settings: $(cd "$installed" && echo * include/*) in Program Files\\Kalvenor, no service"
else
  step_failed "/i without settings: exit $msi_status, $(ls "$installed" 2>&1 | tr '\n' ' '), service state '$(service_state)'"
fi
msiexec_run plain-remove.log /x "$msi_path"
if [ "$msi_status" = 0 ] && [ ! -e "$installed" ]; then
  step_passed "/x: Program Files\\Kalvenor removed"
else
  step_failed "/x: exit $msi_status, $(ls "$installed" 2>&1 | tr '\n' ' ')"
fi

# --- Settings the host refuses ------------------------------------------------------
msiexec_run refused-install.log /i "$msi_path" SERVICE_NAME=$name "SERVICE_OPTIONS=--server http://127.0.0.1:9/ --once --log C:\\msi-data\\refused.log"
if [ "$msi_status" != 0 ] && [ ! -e "$installed" ] && no_service &&
  grep -q 'kalvenor-host: a service polls until it is stopped' "$out/refused-install.log.out"; then
  step_passed "/i with --once: refused (exit $msi_status) with the host's message, rolled back, nothing left"
else
  step_failed "/i with --once: exit $msi_status, $(ls "$installed" 2>&1 | tr '\n' ' '), service state '$(service_state)'"
fi

# --- The service --------------------------------------------------------------------
aoc_sim_start "$linux_bin/aoc-sim" "$out/sim.log" --calls 30 --seed 78 2>"$out/sim-start.err" || {
  step_failed "aoc-sim: $(cat "$out/sim-start.err")"
  echo "$passed passed, $failed failed"
  exit 1
}
trap aoc_sim_stop EXIT
options="--server $sim_url --path /calls --interval 1 --db C:\\msi-data\\calls.db --calls C:\\msi-data\\calls.csv --log C:\\msi-data\\kalvenor.log"
msiexec_run service-install.log /i "$msi_path" SERVICE_NAME=$name "SERVICE_OPTIONS=$options"
image="$(bounded 60 wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$name" /v ImagePath 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p')"
if [ "$msi_status" = 0 ] && [ "$(service_state)" = 4 ] &&
  [ "$image" = "\"C:\\Program Files\\Kalvenor\\kalvenor-host.exe\" --service $name $options" ] &&
  poll 60 has_line "$data/kalvenor.log" 'poll 2 succeeded'; then
  step_passed "/i with the settings: $name registered and running, polls: $image"
else
  step_failed "/i with the settings: exit $msi_status, state '$(service_state)', image '$image', its log: $(ending_of "$data/kalvenor.log")"
fi

msiexec_run service-remove.log /x "$msi_path"
want="$(sed -n 's/^aoc-sim: serving [0-9]* lines (\([0-9]*\) valid.*/\1/p' "$out/sim.log" | head -n 1)"
stored="$(sqlite3 "$data/calls.db" 'SELECT count(*) FROM calls' 2>&1)"
if [ "$msi_status" = 0 ] && no_service && [ ! -e "$installed" ] &&
  tr -d '\r' <"$data/kalvenor.log" | tail -n 1 | grep -q 'kalvenor-host: stopped by the service manager after [0-9]* polls; exit status 0$' &&
  [ "$stored" = "$want" ] && [ -f "$data/calls.csv" ]; then
  step_passed "/x: the service stopped by the service manager and removed, the files removed, the data left ($stored calls)"
else
  step_failed "/x: exit $msi_status, state '$(service_state)', $(ls "$installed" 2>&1 | tr '\n' ' '), $stored calls of $want, its log: $(ending_of "$data/kalvenor.log" 2)"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
