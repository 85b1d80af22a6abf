#!/usr/bin/env bash
# The cases of kalvenor-host.exe under Wine, as a Windows user gets it: the
# zip of scripts/package-windows.sh is unpacked into C:\ of a Wine prefix and
# run from there (C:\data\CASE as its current folder) against aoc-sim on
# 127.0.0.1, beside the Linux kalvenor-host on the same bodies. The cases are
# cases/*.sh, in the order of their file names and, within a file, of their
# add_case lines; each runs alone in a subshell (lib/case.sh says what it
# has) and is reported as passed, failed or skipped; the closing line is
# "N passed, N failed". scripts/stages/77-wine-host.sh builds what it needs
# and runs it.
#
# Usage: run.sh --zip ZIP --linux-bin DIR --out DIR [--skips FILE] [CASE...]
#        run.sh --list
#   WINEPREFIX  (environment) a booted prefix whose wineserver runs
#   --zip       kalvenor-host.zip
#   --linux-bin holds aoc-sim, kalvenor-host and Kalvenor.so for Linux
#   --out       the cases' folders (emptied first)
#   --skips     gets a line "CASE<TAB>WHY" for each case that was skipped
#   CASE...     only these cases; all when none is named
# Exit status: 0 when no case failed, 1 when one did, 2 for a usage error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

usage() { echo "usage: run.sh --zip ZIP --linux-bin DIR --out DIR [--skips FILE] [CASE...] | --list" >&2; exit 2; }

# --- The table of cases -------------------------------------------------------
declare -a case_names=()
declare -A case_commands=()
# add_case NAME FUNCTION ARGS...: the case NAME runs FUNCTION ARGS.
add_case() {
  if [ -n "${case_commands[$1]:-}" ]; then echo "run.sh: the case $1 is named twice" >&2; exit 2; fi
  case_names+=("$1")
  case_commands[$1]="$(printf '%q ' "${@:2}")"
}
. "$here/lib/case.sh"
. "$root/scripts/lib/aoc-sim.sh"
. "$here/lib/programs.sh"
for file in "$here"/cases/*.sh; do . "$file"; done

zip_file="" linux_bin="" case_root="" skips=""
selected=()
while [ $# -gt 0 ]; do
  case "$1" in
    --list) printf '%s\n' "${case_names[@]}"; exit 0 ;;
    --zip) zip_file="$2"; shift 2 ;;
    --linux-bin) linux_bin="$2"; shift 2 ;;
    --out) case_root="$2"; shift 2 ;;
    --skips) skips="$2"; shift 2 ;;
    -*) usage ;;
    *) [ -n "${case_commands[$1]:-}" ] || { echo "run.sh: no case $1 (see --list)" >&2; exit 2; }; selected+=("$1"); shift ;;
  esac
done
[ -n "$zip_file" ] && [ -n "$linux_bin" ] && [ -n "$case_root" ] || usage
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ] || { echo "run.sh: WINEPREFIX names no booted prefix" >&2; exit 2; }
for program in aoc-sim kalvenor-host Kalvenor.so; do
  [ -f "$linux_bin/$program" ] || { echo "run.sh: $linux_bin holds no $program" >&2; exit 2; }
done
[ ${#selected[@]} -gt 0 ] || selected=("${case_names[@]}")
# The cases run in folders of their own: every path made absolute.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
zip_file="$(absolute "$zip_file")"
linux_bin="$(cd "$linux_bin" && pwd)"
mkdir -p "$case_root"
case_root="$(cd "$case_root" && pwd)"
[ -z "$skips" ] || skips="$(absolute "$skips")"

# --- The package, unpacked as a user would --------------------------------------
rm -rf "$WINEPREFIX/drive_c/kalvenor-host" "$WINEPREFIX/drive_c/data" "${case_root:?}"/*
unzip -q "$zip_file" -d "$WINEPREFIX/drive_c"
[ -f "$WINEPREFIX/drive_c/kalvenor-host/kalvenor-host.exe" ] || { echo "run.sh: the zip holds no kalvenor-host.exe" >&2; exit 1; }
echo "unpacked $(basename "$zip_file") ($(stat -c %s "$zip_file") bytes): $(cd "$WINEPREFIX/drive_c/kalvenor-host" && echo *)"
package_path='C:\kalvenor-host'
exe="$package_path\\kalvenor-host.exe"
data_root="$WINEPREFIX/drive_c/data"
mkdir -p "$data_root" "$case_root"
[ -z "$skips" ] || : >"$skips"
# The cases set these themselves where they need them.
unset SSL_CERT_FILE SSL_CERT_DIR KALVENOR_PASSWORD

# --- One case -------------------------------------------------------------------
# Its folders made anew; the subshell under errexit and errtrace (pipefail
# off: a case shows the first lines of a diff with diff | head), its output
# (standard output and error, and descriptor 3 for the helpers' notes) in
# case_dir/output. A verdict file is written by pass, fail or skip.
run_case() {
  local name="$1" start=$SECONDS status=0 verdict
  local dir="$case_root/$name"
  rm -rf "$dir" "${data_root:?}/$name"
  mkdir -p "$dir/linux" "$data_root/$name"
  set +e
  (
    set -eEu +o pipefail
    case_name="$name" case_dir="$dir" win_dir="$data_root/$name" win_path="C:\\data\\$name"
    case_pid=$BASHPID
    cd "$dir"
    trap case_end EXIT
    trap 'unexpected "$?" "${BASH_SOURCE[0]##*/} line $LINENO" "$BASH_COMMAND"' ERR
    eval "${case_commands[$name]}"
    fail "the case ended without a verdict"
  ) >"$dir/output" 2>&1 3>&1
  status=$?
  set -e
  verdict="$(cat "$dir/verdict" 2>/dev/null)" || verdict=""
  case "$status:$verdict" in
    0:ok:*) passed=$((passed + 1)) ;;
    3:skipped:*)
      skipped=$((skipped + 1))
      [ -z "$skips" ] || printf '%s\t%s\n' "$name" "${verdict#skipped: }" >>"$skips"
      ;;
    1:FAILED:*) failed=$((failed + 1)) ;;
    *)
      verdict="FAILED: the case ended with status $status and the verdict '$verdict'"
      failed=$((failed + 1))
      ;;
  esac
  printf '  %-30s %s [%d s]\n' "$name" "$verdict" $((SECONDS - start))
  # What a case printed shows under a verdict other than a pass.
  case "$verdict" in ok:*) ;; *) sed 's/^/      /' "$dir/output" ;; esac
}

passed=0 failed=0 skipped=0
for name in "${case_names[@]}"; do
  for wanted in "${selected[@]}"; do
    if [ "$wanted" = "$name" ]; then run_case "$name"; break; fi
  done
done
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed ($skipped skipped)"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
