#!/usr/bin/env bash
# kalvenor-host.exe under Wine, as a Windows user gets it: the zip from
# scripts/package-windows.sh (Schannel) is unpacked into a clean private
# Wine prefix and run from there, against aoc-sim on real sockets of
# 127.0.0.1, beside the Linux kalvenor-host on the same bodies. The stage
# builds the zip and the Linux programs and boots the prefix; the cases are
# tests/wine_host/cases/*.sh, run by tests/wine_host/run.sh:
#  - HTTP with credentials and a prefix, and HTTPS: the CSV files are equal
#    byte for byte and so are the dumps of the databases, and they hold
#    exactly the calls aoc-sim counts as valid; a second run with the
#    password from KALVENOR_PASSWORD stores nothing twice;
#  - a wrong password exits 1 with HTTP 401 in the log;
#  - a stop during a stalled transfer, and one between polls, ends the host
#    within a few seconds with exit 0 and the store committed; a second host
#    on the same database is refused with exit 2;
#  - bad options, a missing module and a password on the command line exit 2;
#  - the Windows service: installed with --install-service (refused without
#    --log, with relative paths, with --once or --polls, or with a file in a
#    missing folder), started and stopped with net (a stop ends a stalled
#    transfer, the calls committed, exit 0, the closing line names the
#    service manager), a set-up error (a database in use) stops it with
#    exit status 2 and is the line of its log, removed with
#    --remove-service; the program, the data and the service's name with
#    letters outside ASCII (C:\Obračun podaci, "Obračun AOC");
#  - a host author's host (tests/wine_host/author_host.c), built against the
#    zip's include\kalvenor.h and include\kalvenor_texts.h alone, loads the
#    zip's Kalvenor.dll and receives every valid call of one poll;
#  - aoc-sim.exe from the zip, polled by the zip's host (both under Wine),
#    gives the same CSV and database as the Linux pair on the same settings,
#    and stops on Ctrl+C.
#  - the edges: a non-ASCII folder (C:\računi beside C:\racuni) holds all
#    files, the trace gets the access list of the others, a password file
#    with a byte-order mark logs in, a full disk is reported with Windows'
#    own cause, a missing libcurl.dll and a missing module are told apart,
#    empty values and a URL that libcurl refuses exit 2, --help names no
#    PostgreSQL, and the host's closing line names the Ctrl+C.
#  - the names Windows keeps: a device's name (aux.db, com1.db, CON, NUL),
#    a name that ends in a dot or a blank, the \\.\ namespace and a folder
#    are refused with exit 2 and leave no file or lock file; before the
#    cases, the table of names of tests/host/system/file_name_cases.h runs
#    as a Windows program (file_names_check.exe).
#
# The stop is Ctrl+C as Wine delivers it: SIGINT to the Wine process becomes
# CTRL_C_EVENT for the program's console control handlers (Wine 8.0 refuses
# GenerateConsoleCtrlEvent from a test helper without a real console, so
# Ctrl+Break and closing the console cannot be sent here; they run the same
# handler code).
#
# When Wine cannot start here the stage fails under CI=true, and is
# skipped (and listed as skipped) otherwise.
. "$(dirname "$0")/../lib/stage.sh"
root="$KALVENOR_ROOT"
jobs="$KALVENOR_JOBS"
stage_start=$SECONDS
out="$root/build/wine-host-run"

. "$root/scripts/lib/wine.sh"
wine_begin "$out"
trap wine_stop EXIT

# --- Builds, beside Wine's first boot ----------------------------------------
build_windows_package
cmake --preset tools-strict -B build/wine-sim >/dev/null
cmake --build build/wine-sim -j "$jobs" --target aoc-sim kalvenor-host Kalvenor >/dev/null
# The host's check of Windows names, on its table of cases, as Windows runs it.
i686-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -I"$root" \
  host/reference/system/file_names.cpp tests/host/system/file_names_check.cpp -o "$out/file_names_check.exe"
echo "$stage: builds ready after $((SECONDS - stage_start)) s"

wine_ready

if ! (cd "$out" && timeout 120 wine file_names_check.exe) >"$out/file_names_check.out" 2>&1; then
  cat "$out/file_names_check.out"
  echo "$stage: the Windows names' table FAILED under Wine"
  exit 1
fi
echo "$stage: $(tail -n 1 "$out/file_names_check.out" | tr -d '\r')"

# --- The cases ------------------------------------------------------------------
status=0
bash tests/wine_host/run.sh --zip "$root/build/windows-package/kalvenor-host.zip" --linux-bin "$root/build/wine-sim/bin" \
  --out "$out/cases" --skips "$out/skips" || status=$?
if [ -f "$out/skips" ]; then
  while IFS=$'\t' read -r what why; do note_skip "$stage $what" "$why"; done <"$out/skips"
fi
echo "$stage: stage $((SECONDS - stage_start)) s"
if [ "$status" -ne 0 ]; then
  echo "$stage: kalvenor-host.exe FAILED (the cases' folders: $out/cases)"
  exit 1
fi
echo "$stage: kalvenor-host.exe passed"
