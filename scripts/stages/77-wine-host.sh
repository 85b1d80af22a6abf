#!/usr/bin/env bash
# kalvenor-host.exe under Wine, as a Windows user gets it: the zip from
# scripts/package-windows.sh (Schannel) is unpacked into a clean private
# Wine prefix and run from there, against aoc-sim on real sockets of
# 127.0.0.1, beside the Linux kalvenor-host on the same bodies:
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
#    --log or with relative paths), started and stopped with net (a stop
#    ends a stalled transfer, the calls committed, exit 0), a set-up error
#    stops it with exit status 2, removed with --remove-service;
#  - aoc-sim.exe from the zip, polled by the zip's host (both under Wine),
#    gives the same CSV and database as the Linux pair on the same settings,
#    and stops on Ctrl+C.
#  - the edges: a non-ASCII folder (C:\računi beside C:\racuni) holds all
#    files, the trace gets the access list of the others, a password file
#    with a byte-order mark logs in, a full disk is reported with Windows'
#    own cause, a missing libcurl.dll and a missing module are told apart,
#    empty values and a URL that libcurl refuses exit 2, --help names no
#    PostgreSQL, and the host's closing line names the Ctrl+C.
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
mkdir -p "$out/linux" "$out/certs"
unset SSL_CERT_FILE SSL_CERT_DIR KALVENOR_PASSWORD
sim_pid=""
host_pid=""
cleanup() {
  [ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  wine_stop
}
trap cleanup EXIT

# --- Builds -----------------------------------------------------------------
bash scripts/package-windows.sh schannel >"$out/package.log" 2>&1 || {
  tail -n 30 "$out/package.log"
  echo "stage 77: the Windows package failed to build"
  exit 1
}
zip_file="$root/build/windows-package/kalvenor-host.zip"
cmake --preset tools-strict -B build/wine-sim >/dev/null
cmake --build build/wine-sim -j "$jobs" --target aoc-sim kalvenor-host Kalvenor >/dev/null
sim="$root/build/wine-sim/bin/aoc-sim"
linux_host="$root/build/wine-sim/bin/kalvenor-host"
echo "stage 77: builds ready after $((SECONDS - stage_start)) s"

wine_ready

# Unpacked into C:\ of the clean prefix, as a user would; the data folder
# is C:\data, and the programs run with it as their current folder.
unzip -q "$zip_file" -d "$WINEPREFIX/drive_c"
exe='C:\kalvenor-host\kalvenor-host.exe'
data="$WINEPREFIX/drive_c/data"
mkdir -p "$data"
[ -f "$WINEPREFIX/drive_c/kalvenor-host/kalvenor-host.exe" ] || { echo "stage 77: the zip holds no kalvenor-host.exe"; exit 1; }
echo "stage 77: unpacked $(basename "$zip_file") ($(stat -c %s "$zip_file") bytes): $(cd "$WINEPREFIX/drive_c/kalvenor-host" && echo *)"

# --- Helpers ----------------------------------------------------------------
failed=0
report() { printf '  %-28s %s\n' "$1" "$2"; }
fail() { report "$1" "FAILED: $2"; failed=$((failed + 1)); }

valid_count() { sed -n 's/^aoc-sim: serving [0-9]* lines (\([0-9]*\) valid.*/\1/p' "$out/sim.log" | head -n 1; }
# The Windows host in C:\data, and the Linux host in $out/linux, with the
# same relative file names.
win() { (cd "$data" && timeout 120 wine "$exe" "$@"); }
lin() { (cd "$out/linux" && timeout 60 "$linux_host" --module "$root/build/wine-sim/bin/Kalvenor.so" "$@"); }
dump() { sqlite3 "$1" .dump; }
fresh() { rm -f "$data"/calls.* "$data"/*.log "$out/linux"/calls.* "$out/linux"/*.log; }

# compare NAME: the two CSV files and database dumps are equal and hold the
# simulator's valid calls.
compare() {
  local name="$1" want rows
  want="$(valid_count)"
  rows=$(($(wc -l <"$data/calls.csv") - 1))
  if ! cmp -s "$data/calls.csv" "$out/linux/calls.csv"; then
    fail "$name" "the CSV files differ:"
    diff "$data/calls.csv" "$out/linux/calls.csv" | head -n 10 | sed 's/^/      /'
  elif ! diff <(dump "$data/calls.db") <(dump "$out/linux/calls.db") >"$out/$name.dump.diff"; then
    fail "$name" "the database dumps differ:"
    head -n 10 "$out/$name.dump.diff" | sed 's/^/      /'
  elif [ "$rows" != "$want" ] || [ "$(sqlite3 "$data/calls.db" 'SELECT count(*) FROM calls')" != "$want" ]; then
    fail "$name" "$rows rows, but aoc-sim served $want valid calls"
  else
    report "$name" "ok: CSV and database dump equal to the Linux host's, $rows calls = the valid ones"
  fi
}

# --- Polls compared with the Linux host -------------------------------------
echo "stage 77: polls, Windows and Linux host on the same bodies"
printf 'tajna-20\n' >"$out/password"
cp "$out/password" "$data/password"
cp "$out/password" "$out/linux/password"
chmod 600 "$out/password" "$out/linux/password"
fresh
start_sim --calls 80 --seed 20 --prefix 385 --chunk 1-300 --user ana --password-file "$out/password"
args=(--server "$sim_url" --path '/calls&prefix=385' --user ana --interval 0 --once --calls calls.csv --db calls.db)
s1=0
win "${args[@]}" --password-file password --log win.log --trace calls.trace >"$out/win.out" 2>&1 || s1=$?
s2=0
lin "${args[@]}" --password-file password --log lin.log --trace calls.trace >"$out/lin.out" 2>&1 || s2=$?
if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
  fail "http-credentials-prefix" "exit $s1 on Windows, $s2 on Linux"
  tail -n 5 "$data/win.log" "$out/win.out" | sed 's/^/      /'
else
  compare http-credentials-prefix
fi
# The traces: the same bytes, but for the answer's Date header; the
# password is masked in both.
no_date() { sed '/^Date: /d' "$1"; }
if ! cmp -s <(no_date "$data/calls.trace") <(no_date "$out/linux/calls.trace"); then
  fail "trace" "the traces differ (Date header aside)"
  diff <(no_date "$data/calls.trace" | cat -A) <(no_date "$out/linux/calls.trace" | cat -A) | head -n 10 | sed 's/^/      /'
elif grep -aq 'tajna-20\|Basic ' "$data/calls.trace" || ! grep -aq '^Authorization: \*\*\*\*' "$data/calls.trace"; then
  fail "trace" "the credentials are not masked in the Windows trace"
else
  report "trace" "ok: $(stat -c %s "$data/calls.trace") bytes equal to the Linux host's (Date aside), password masked"
fi
# Again, the password from the environment: every call is already stored.
before="$(md5sum <"$data/calls.csv")"
s1=0
(cd "$data" && KALVENOR_PASSWORD=tajna-20 timeout 120 wine "$exe" "${args[@]}" --log win.log) >/dev/null 2>&1 || s1=$?
if [ "$s1" = 0 ] && [ "$before" = "$(md5sum <"$data/calls.csv")" ] &&
  grep -q "poll 1 succeeded: .*, 0 new, $(valid_count) already stored" "$data/win.log"; then
  report "password-from-environment" "ok: KALVENOR_PASSWORD; 0 new, every call already stored, CSV unchanged"
else
  fail "password-from-environment" "exit $s1: $(grep 'poll 1' "$data/win.log" | tail -n 1)"
fi
# A wrong password: the poll fails with the server's 401.
s1=0
(cd "$data" && KALVENOR_PASSWORD=wrong timeout 120 wine "$exe" --server "$sim_url" --path /calls --user ana --interval 0 \
  --once --log wrong.log) >/dev/null 2>&1 || s1=$?
if [ "$s1" = 1 ] && grep -q 'poll 1 failed: .*HTTP 401' "$data/wrong.log"; then
  report "wrong-password" "ok: exit 1, $(grep -o 'poll 1 failed: .*' "$data/wrong.log" | grep -o 'HTTP 401.*' | head -n 1)"
else
  fail "wrong-password" "exit $s1: $(tail -n 2 "$data/wrong.log")"
fi
# A password file as Notepad saves it: a UTF-8 byte-order mark, CR LF.
printf '\xEF\xBB\xBFtajna-20\r\n' >"$data/bom-password"
s1=0
win --server "$sim_url" --path /calls --user ana --password-file bom-password --interval 0 --once --log bom.log \
  >/dev/null 2>&1 || s1=$?
if [ "$s1" = 0 ] && grep -q 'poll 1 succeeded: .*HTTP 200' "$data/bom.log"; then
  report "password-file-byte-order-mark" "ok: exit 0, HTTP 200"
else
  fail "password-file-byte-order-mark" "exit $s1: $(grep 'poll 1' "$data/bom.log" | tail -n 1)"
fi
stop_sim

# aoc-sim.exe from the zip, polled by the zip's host, both under Wine; then
# the Linux pair with the same settings.
win_sim() { cd "$data" && exec wine 'C:\kalvenor-host\aoc-sim.exe' "$@"; }
fresh
sim_settings=(--calls 70 --seed 24 --chunk 1-300 --user ana)
poll_args=(--path /calls --user ana --password-file password --interval 0 --once --calls calls.csv --db calls.db)
linux_sim="$sim"
sim=win_sim
start_sim "${sim_settings[@]}" --password-file password
sim="$linux_sim"
s1=0
win --server "$sim_url" "${poll_args[@]}" --log win.log >/dev/null 2>&1 || s1=$?
# Ctrl+C as Wine delivers it: SIGINT becomes CTRL_C_EVENT.
kill -INT "$sim_pid"
waited=0
while kill -0 "$sim_pid" 2>/dev/null && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
sim_status=0
if kill -0 "$sim_pid" 2>/dev/null; then
  sim_status="still running 10 s after Ctrl+C"
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
else
  wait "$sim_pid" 2>/dev/null || sim_status=$?
fi
sim_pid=""
tr -d '\r' <"$out/sim.log" >"$out/win-sim.log"
start_sim "${sim_settings[@]}" --password-file "$out/password"
s2=0
lin --server "$sim_url" "${poll_args[@]}" --log lin.log >/dev/null 2>&1 || s2=$?
stop_sim
serving() { grep '^aoc-sim: serving ' "$1"; }
if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
  fail "aoc-sim.exe" "exit $s1 on Windows, $s2 on Linux"
  tail -n 5 "$data/win.log" "$out/win-sim.log" | sed 's/^/      /'
elif [ "$(serving "$out/win-sim.log")" != "$(serving "$out/sim.log")" ]; then
  fail "aoc-sim.exe" "it serves '$(serving "$out/win-sim.log")', aoc-sim '$(serving "$out/sim.log")'"
elif ! grep -q '^aoc-sim: GET /calls -> 200$' "$out/win-sim.log"; then
  fail "aoc-sim.exe" "no request in its log: $(head -n 3 "$out/win-sim.log")"
elif [ "$sim_status" != 0 ] || ! grep -q '^aoc-sim: stopping on Ctrl+C$' "$out/win-sim.log"; then
  fail "aoc-sim.exe" "Ctrl+C: exit $sim_status, $(tail -n 1 "$out/win-sim.log")"
else
  compare aoc-sim.exe
  report "" "(aoc-sim.exe: $(serving "$out/win-sim.log" | cut -d' ' -f3-); stopped by Ctrl+C with exit 0)"
fi

# --- Edges --------------------------------------------------------------------
echo "stage 77: edges"
# A folder with a letter outside ASCII, beside its ASCII look-alike: every
# file must land in C:\računi (the command line read as UTF-16, the files
# opened by their wide names, SQLite given UTF-8), none in C:\racuni.
unicode="$WINEPREFIX/drive_c/računi"
ascii="$WINEPREFIX/drive_c/racuni"
rm -rf "$unicode" "$ascii"
mkdir -p "$unicode" "$ascii"
start_sim --calls 12 --seed 24
s1=0
(cd "$data" && LC_ALL=C.UTF-8 timeout 120 wine "$exe" --server "$sim_url" --path /calls --interval 0 --once \
  --db 'C:\računi\pozivi.db' --calls 'C:\računi\pozivi.csv' --log 'C:\računi\pozivi.log' \
  --trace 'C:\računi\pozivi.trace') >"$out/unicode.out" 2>&1 || s1=$?
want="$(valid_count)"
stop_sim
found="$(cd "$unicode" && echo *)"
if [ "$s1" != 0 ]; then
  fail "non-ascii-folder" "exit $s1: $(tail -n 2 "$out/unicode.out") $(tail -n 2 "$unicode/pozivi.log" 2>/dev/null)"
elif [ -n "$(ls -A "$ascii")" ]; then
  fail "non-ascii-folder" "files in C:\racuni: $(ls -A "$ascii")"
elif [ "$found" != "pozivi.csv pozivi.db pozivi.db.lock pozivi.log pozivi.trace" ]; then
  fail "non-ascii-folder" "C:\računi holds: $found"
elif [ "$(sqlite3 "$unicode/pozivi.db" 'SELECT count(*) FROM calls')" != "$want" ] ||
  [ $(($(wc -l <"$unicode/pozivi.csv") - 1)) != "$want" ]; then
  fail "non-ascii-folder" "not the $want valid calls in the database and the CSV"
elif ! grep -q 'database C:\\računi\\pozivi.db' "$unicode/pozivi.log"; then
  fail "non-ascii-folder" "the start line does not name C:\računi in UTF-8: $(grep -a started "$unicode/pozivi.log")"
else
  report "non-ascii-folder" "ok: exit 0, $found in C:\računi, $want calls, none in C:\racuni"
fi
# Every file the host made has the same access list; Wine shows it as the
# file's mode.
modes="$(cd "$unicode" && stat -c '%a' pozivi.csv pozivi.db pozivi.log pozivi.trace | sort -u | tr '\n' ' ')"
if [ -f "$unicode/pozivi.trace" ] && [ "$(echo $modes | wc -w)" = 1 ]; then
  report "trace-access-list" "ok: CSV, database, log and trace all mode $modes"
else
  fail "trace-access-list" "the files' modes differ: $(cd "$unicode" && stat -c '%n %a' pozivi.* | tr '\n' ' ')"
fi

# A full disk under the log: the cause is WriteFile's (error 112), not the
# C runtime's errno. Needs root for the small file system.
full="$WINEPREFIX/drive_c/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$full" 2>/dev/null; then
  head -c 1M /dev/zero >"$full/filler" 2>/dev/null || true
  start_sim --calls 5 --seed 25
  s1=0
  win --server "$sim_url" --path /calls --interval 0 --once --log 'C:\full\full.log' >"$out/full.out" 2>&1 || s1=$?
  stop_sim
  umount -l "$full" || true
  if [ "$s1" = 1 ] && grep -q 'cannot write the log file C:\\full\\full.log: .*(error 112)' "$out/full.out"; then
    report "full-disk-cause" "ok: exit 1, $(grep -o 'cannot write the log file[^)]*)' "$out/full.out" | head -n 1)"
  else
    fail "full-disk-cause" "exit $s1: $(grep -m 2 'cannot write' "$out/full.out")"
  fi
elif [ "${CI:-}" = true ]; then
  fail "full-disk-cause" "cannot mount a small tmpfs here (needs root); a skip does not pass under CI=true"
else
  report "full-disk-cause" "skipped: cannot mount a small tmpfs here (needs root)"
  note_skip "$stage full-disk-cause" "cannot mount a small tmpfs (needs root)"
fi

# The program without libcurl.dll beside its module: the message names the
# missing libcurl.dll, not the module.
nocurl="$WINEPREFIX/drive_c/nocurl"
rm -rf "$nocurl"
cp -r "$WINEPREFIX/drive_c/kalvenor-host" "$nocurl"
rm -f "$nocurl/libcurl.dll"
s1=0
(cd "$data" && timeout 120 wine 'C:\nocurl\kalvenor-host.exe' --server 127.0.0.1 --once) >"$out/nocurl.out" 2>&1 || s1=$?
if [ "$s1" = 2 ] && grep -q 'libcurl.dll is missing: it must lie beside the module' "$out/nocurl.out"; then
  report "missing-libcurl-dll" "ok: exit 2, $(grep -o 'libcurl.dll is missing[^,]*' "$out/nocurl.out" | head -n 1)"
else
  fail "missing-libcurl-dll" "exit $s1: $(head -n 2 "$out/nocurl.out")"
fi
rm -rf "$nocurl"

# HTTPS with a test certificate for 127.0.0.1 (Schannel under Wine 8.0 checks
# no certificate, see docs/wine.md; the trust checks are stage 75's). The
# Linux host polls a plain HTTP simulator with the same body.
certs="$out/certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=kalvenor test" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$certs/key.pem" -out "$certs/cert.pem" 2>/dev/null
fresh
sim_args=(--calls 50 --seed 21 --chunk 1-500)
start_sim "${sim_args[@]}" --tls-cert "$certs/cert.pem" --tls-key "$certs/key.pem"
s1=0
win --server "$sim_url" --path /calls --interval 0 --once --calls calls.csv --db calls.db --log win.log >/dev/null 2>&1 || s1=$?
stop_sim
start_sim "${sim_args[@]}"
s2=0
lin --server "$sim_url" --path /calls --interval 0 --once --calls calls.csv --db calls.db --log lin.log >/dev/null 2>&1 || s2=$?
stop_sim
case "$sim_url" in http://*) ;; *) fail https "the Linux simulator is not plain HTTP" ;; esac
if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
  fail "https" "exit $s1 on Windows, $s2 on Linux"
  tail -n 5 "$data/win.log" | sed 's/^/      /'
else
  compare https
fi

# The log: a body with code page 1250 letters and the bytes without a
# character (kept as the C1 controls of the same value on both systems), in
# lines the driver logs as they came. Both logs must
# say the same, but for the stamps, the start line, the write callback's
# trace lines (how TCP cut the body) and the poll's duration.
printf '385111\x9A\xE8\x8E;x\x81y\x98z;\xC8\r\nnot a call \x90\x83 \xF0\x9E\r\n' >"$out/body-cp1250.txt"
start_sim --body "$out/body-cp1250.txt"
s1=0
win --server "$sim_url" --path /calls --interval 0 --once --log code-page.log >/dev/null 2>&1 || s1=$?
s2=0
lin --server "$sim_url" --path /calls --interval 0 --once --log code-page.log >/dev/null 2>&1 || s2=$?
stop_sim
comparable_log() {
  cut -c 21- "$1" | grep -v '^kalvenor-host [0-9.]* started: \|^TRACE: ' | sed 's/, [0-9]*\.[0-9][0-9] s/, S s/'
}
if [ "$s1" != "$s2" ]; then
  fail "log-code-page-1250" "exit $s1 on Windows, $s2 on Linux"
elif ! diff <(comparable_log "$data/code-page.log") <(comparable_log "$out/linux/code-page.log") >"$out/log.diff"; then
  fail "log-code-page-1250" "the logs differ:"
  head -n 10 "$out/log.diff" | sed 's/^/      /'
elif ! grep -q $'x\xC2\x81y\xC2\x98z' "$data/code-page.log" || ! grep -q $'call \xC2\x90\xC2\x83 ' "$data/code-page.log" ||
  ! grep -q 'Brišem Kalvenor.dll' "$data/code-page.log"; then
  fail "log-code-page-1250" "no UTF-8 letters or no U+0081, U+0098, U+0090, U+0083 for the bytes without a character in the Windows log"
else
  report "log-code-page-1250" "ok: $(comparable_log "$data/code-page.log" | wc -l) log lines equal to the Linux host's (UTF-8; the bytes without a character as U+0081 ...)"
fi

# --- Stops --------------------------------------------------------------------
echo "stage 77: stops"
# wait_for FILE TEXT SECONDS
wait_for() {
  local i
  for i in $(seq $(($3 * 10))); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# stop_host NAME: Ctrl+C to the running host; its exit status must be 0
# within 5 s.
stop_host() {
  local name="$1" start status=0 waited=0
  start=$(date +%s%N)
  kill -INT "$host_pid"
  while kill -0 "$host_pid" 2>/dev/null && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$host_pid" 2>/dev/null; then
    fail "$name" "the host still runs 10 s after Ctrl+C"
    kill "$host_pid" 2>/dev/null || true
  fi
  wait "$host_pid" || status=$?
  host_pid=""
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  stop_status=$status
}

fresh
start_sim --stall
(cd "$data" && exec wine "$exe" --server "$sim_url" --interval 0 --db calls.db --log stall.log) >/dev/null 2>&1 &
host_pid=$!
if ! wait_for "$data/stall.log" 'Slanje zahtjeva AOC serveru' 60; then
  fail "stop-stalled-transfer" "the host sent no request: $(tail -n 3 "$data/stall.log" 2>/dev/null)"
  kill "$host_pid" 2>/dev/null || true
  host_pid=""
else
  sleep 1
  # A second host on the same database is refused while the first runs.
  s2=0
  win --server "$sim_url" --interval 0 --once --db calls.db --log second.log >"$out/second.out" 2>&1 || s2=$?
  if [ "$s2" = 2 ] && grep -q 'is in use: another kalvenor-host (process [0-9]*) holds the lock file' "$out/second.out"; then
    report "second-host-same-database" "ok: exit 2, $(grep -o 'is in use.*lock file' "$out/second.out")"
  else
    fail "second-host-same-database" "exit $s2: $(cat "$out/second.out")"
  fi
  stop_host stop-stalled-transfer
  if [ "$stop_status" = 0 ] && [ "$stop_ms" -lt 5000 ] && grep -q 'poll 1 stopped:' "$data/stall.log" &&
    grep -q 'Prekinut je rad protokola' "$data/stall.log" &&
    [ "$(sqlite3 "$data/calls.db" 'PRAGMA integrity_check')" = ok ]; then
    report "stop-stalled-transfer" "ok: exit 0 after $stop_ms ms, transfer aborted, poll 1 stopped, database intact"
  else
    fail "stop-stalled-transfer" "exit $stop_status after $stop_ms ms: $(tail -n 3 "$data/stall.log")"
  fi
fi
stop_sim

# Between polls: the calls of the first poll are committed, and the pause of
# 9 s before the second ends at once.
fresh
start_sim --calls 30 --seed 22
(cd "$data" && exec wine "$exe" --server "$sim_url" --path /calls --interval 8 --db calls.db --calls calls.csv \
  --log pause.log) >/dev/null 2>&1 &
host_pid=$!
if ! wait_for "$data/pause.log" 'poll 1 succeeded' 60; then
  fail "stop-between-polls" "no poll: $(tail -n 3 "$data/pause.log" 2>/dev/null)"
  kill "$host_pid" 2>/dev/null || true
  host_pid=""
else
  stop_host stop-between-polls
  want="$(valid_count)"
  if [ "$stop_status" = 0 ] && [ "$stop_ms" -lt 5000 ] && ! grep -q 'poll 2 ' "$data/pause.log" &&
    [ "$(sqlite3 "$data/calls.db" 'SELECT count(*) FROM calls')" = "$want" ] &&
    [ $(($(wc -l <"$data/calls.csv") - 1)) = "$want" ]; then
    report "stop-between-polls" "ok: exit 0 after $stop_ms ms, $want calls committed and in the CSV"
  else
    fail "stop-between-polls" "exit $stop_status after $stop_ms ms: $(tail -n 2 "$data/pause.log")"
  fi
  if [ "$(tail -n 1 "$data/pause.log" | cut -c 21-)" = "kalvenor-host: stopped by Ctrl+C after 1 poll; exit status 0" ]; then
    report "closing-line" "ok: $(tail -n 1 "$data/pause.log" | cut -c 21-)"
  else
    fail "closing-line" "the last line: $(tail -n 1 "$data/pause.log")"
  fi
fi
stop_sim

# A calls file renamed away while the host runs: the next poll makes it anew
# (same volume and file id no more) and the log says so.
fresh
start_sim --calls 6 --seed 26
(cd "$data" && exec wine "$exe" --server "$sim_url" --path /calls --interval 0 --calls moved.csv --log moved.log) \
  >/dev/null 2>&1 &
host_pid=$!
if ! wait_for "$data/moved.log" 'poll 1 succeeded' 60; then
  fail "moved-calls-file" "no poll: $(tail -n 3 "$data/moved.log" 2>/dev/null)"
  kill "$host_pid" 2>/dev/null || true
  host_pid=""
else
  mv "$data/moved.csv" "$data/moved.csv.1"
  wait_for "$data/moved.log" 'the calls file moved.csv no longer stands under its name' 30 || true
  wait_for "$data/moved.log" 'reopened the log file moved.log, the calls file moved.csv' 30 || true
  sleep 2
  stop_host moved-calls-file
  if grep -q 'no longer stands under its name (deleted, moved or replaced): reopened' "$data/moved.log" &&
    [ "$(head -n 1 "$data/moved.csv" 2>/dev/null)" = $'start,duration_s,number,called,amount\r' ]; then
    report "moved-calls-file" "ok: reopened at the next poll, $(($(wc -l <"$data/moved.csv") - 1)) rows in the new file"
  else
    fail "moved-calls-file" "exit $stop_status: $(grep -m 1 'no longer\|SIGHUP\|reopen' "$data/moved.log")"
  fi
fi
stop_sim

# --- The Windows service --------------------------------------------------------
# Installed with --install-service, started and stopped with Wine's net and
# sc (the service manager of the prefix, services.exe), removed with
# --remove-service. Wine keeps no event log (docs/wine.md).
echo "stage 77: the Windows service"
svc_query() { wine sc query "$1" 2>/dev/null | tr -d '\r'; }
svc_field() { svc_query "$1" | sed -n "s/^ *$2 *: *\([0-9]*\).*/\1/p"; }
svc_image() { wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$1" /v ImagePath 2>/dev/null | tr -d '\r' | sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p'; }
# net ACTION NAME: sets net_status, and net_ms to the time until the
# service is stopped (for stop: Wine's net stop may return while the service
# still reports STOP_PENDING; waited for up to 10 s).
net_timed() {
  local start i
  start=$(date +%s%N)
  net_status=0
  timeout 60 wine net "$1" "$2" >"$out/net.out" 2>&1 || net_status=$?
  if [ "$1" = stop ]; then
    for i in $(seq 100); do
      [ "$(svc_field "$2" STATE)" = 1 ] && break
      sleep 0.1
    done
  fi
  net_ms=$((($(date +%s%N) - start) / 1000000))
}
fresh
rm -f "$data"/svc.*
printf 'tajna-20\n' >"$data/svc-password"
start_sim --calls 40 --seed 25 --user ana --password-file "$out/password"
s1=0
win --install-service KalvenorTest --server "$sim_url" --path /calls --user ana --password-file 'C:\data\svc-password' \
  --interval 1 --db 'C:\data\svc.db' --calls 'C:\data\svc.csv' --log 'C:\data\svc.log' >"$out/install.out" 2>&1 || s1=$?
image="$(svc_image KalvenorTest)"
if [ "$s1" = 0 ] && [ "$(svc_field KalvenorTest STATE)" = 1 ] &&
  [[ "$image" == 'C:\kalvenor-host\kalvenor-host.exe --service KalvenorTest --server '* ]] &&
  [[ "$image" == *" --log C:\data\svc.log" ]] && ! grep -q 'tajna' <<<"$image"; then
  report "service-install" "ok: exit 0, stopped, runs: $image"
else
  fail "service-install" "exit $s1, state $(svc_field KalvenorTest STATE), image '$image': $(cat "$out/install.out")"
fi
net_timed start KalvenorTest
if [ "$net_status" != 0 ] || [ "$(svc_field KalvenorTest STATE)" != 4 ]; then
  fail "service-start-stop" "net start: exit $net_status, state $(svc_field KalvenorTest STATE): $(cat "$out/net.out")"
elif ! wait_for "$data/svc.log" 'poll 1 succeeded' 60; then
  fail "service-start-stop" "no poll: $(tail -n 3 "$data/svc.log" 2>/dev/null)"
else
  net_timed stop KalvenorTest
  want="$(valid_count)"
  if [ "$net_status" = 0 ] && [ "$net_ms" -lt 5000 ] && [ "$(svc_field KalvenorTest STATE)" = 1 ] &&
    [ "$(svc_field KalvenorTest WIN32_EXIT_CODE)" = 0 ] && grep -q 'Brišem Kalvenor.dll' "$data/svc.log" &&
    [ "$(sqlite3 "$data/svc.db" 'SELECT count(*) FROM calls')" = "$want" ] &&
    [ $(($(wc -l <"$data/svc.csv") - 1)) = "$want" ]; then
    report "service-start-stop" "ok: net start, $(grep -c 'succeeded' "$data/svc.log") polls, net stop in $net_ms ms, exit 0, $want calls stored"
  else
    fail "service-start-stop" "net stop: exit $net_status after $net_ms ms, state $(svc_field KalvenorTest STATE), exit code $(svc_field KalvenorTest WIN32_EXIT_CODE): $(tail -n 2 "$data/svc.log")"
  fi
fi
stop_sim

# A stop during a stalled transfer: aborted, as Ctrl+C does.
start_sim --stall
s1=0
win --install-service KalvenorStall --server "$sim_url" --interval 0 --db 'C:\data\svc-stall.db' \
  --log 'C:\data\svc-stall.log' >/dev/null 2>&1 || s1=$?
net_timed start KalvenorStall
if [ "$s1" != 0 ] || [ "$net_status" != 0 ] || ! wait_for "$data/svc-stall.log" 'Slanje zahtjeva AOC serveru' 60; then
  fail "service-stop-stalled" "install $s1, net start $net_status: $(tail -n 2 "$data/svc-stall.log" 2>/dev/null)"
else
  sleep 1
  net_timed stop KalvenorStall
  if [ "$net_status" = 0 ] && [ "$net_ms" -lt 5000 ] && [ "$(svc_field KalvenorStall WIN32_EXIT_CODE)" = 0 ] &&
    grep -q 'poll 1 stopped:' "$data/svc-stall.log" && grep -q 'Prekinut je rad protokola' "$data/svc-stall.log" &&
    [ "$(sqlite3 "$data/svc-stall.db" 'PRAGMA integrity_check')" = ok ]; then
    report "service-stop-stalled" "ok: net stop in $net_ms ms, transfer aborted, poll 1 stopped, exit 0"
  else
    fail "service-stop-stalled" "net stop $net_status after $net_ms ms, exit code $(svc_field KalvenorStall WIN32_EXIT_CODE): $(tail -n 3 "$data/svc-stall.log")"
  fi
fi
stop_sim

# A set-up error under the service manager: the service stops with exit
# status 2 (Wine's net start reports success all the same, docs/wine.md).
s1=0
win --install-service KalvenorBad --server http://127.0.0.1:9/ --db 'C:\nowhere\svc.db' --log 'C:\data\svc-bad.log' \
  >/dev/null 2>&1 || s1=$?
net_timed start KalvenorBad
sleep 1
if [ "$s1" = 0 ] && [ "$(svc_field KalvenorBad STATE)" = 1 ] && [ "$(svc_field KalvenorBad SERVICE_EXIT_CODE)" = 2 ] &&
  [ "$(svc_field KalvenorBad WIN32_EXIT_CODE)" = 1066 ]; then
  report "service-setup-error" "ok: stopped with ERROR_SERVICE_SPECIFIC_ERROR (1066), service exit code 2"
else
  fail "service-setup-error" "install $s1, net start $net_status, state $(svc_field KalvenorBad STATE), exit code $(svc_field KalvenorBad SERVICE_EXIT_CODE)"
fi

removed=0
for name in KalvenorTest KalvenorStall KalvenorBad; do
  s1=0
  win --remove-service "$name" >/dev/null 2>&1 || s1=$?
  if [ "$s1" = 0 ] && ! wine sc query "$name" >/dev/null 2>&1; then removed=$((removed + 1)); fi
done
s1=0
win --remove-service KalvenorTest >"$out/remove.out" 2>&1 || s1=$?
if [ "$removed" = 3 ] && [ "$s1" = 2 ] && grep -q 'there is no service KalvenorTest' "$out/remove.out"; then
  report "service-remove" "ok: 3 removed, sc query finds none; a second removal exits 2"
else
  fail "service-remove" "$removed of 3 removed; again: exit $s1, $(cat "$out/remove.out")"
fi

# --- Usage --------------------------------------------------------------------
echo "stage 77: usage"
usage_case() {  # name expected-status expected-text args...
  local name="$1" want="$2" text="$3" status=0
  shift 3
  win "$@" >"$out/usage.$name.out" 2>&1 || status=$?
  if [ "$status" = "$want" ] && grep -qF -- "$text" "$out/usage.$name.out"; then
    report "$name" "ok: exit $status"
  else
    fail "$name" "exit $status, expected $want with '$text': $(head -n 2 "$out/usage.$name.out")"
  fi
}
usage_case help 0 'Ctrl+C, Ctrl+Break and closing the' --help
usage_case help-names-the-dll 0 'default Kalvenor.dll beside this program' --help
usage_case help-service 0 'As a Windows service: kalvenor-host --install-service NAME [options]' --help
usage_case help-trace-private 0 '(readable by you and SYSTEM only)' --help
usage_case version 0 'kalvenor-host ' --version
usage_case unknown-option 2 'unknown option --bogus' --server http://127.0.0.1:9/ --bogus
usage_case no-server 2 '--server is required' --once
usage_case bad-port 2 '--port needs a whole number from 1 to 65535' --server 127.0.0.1 --port 0
usage_case password-option 2 '--password is not accepted' --server 127.0.0.1 --password secret
usage_case password-in-url 2 'a user name or password in the URL is not accepted' --server http://ana:x@127.0.0.1/
usage_case missing-module 2 'cannot load the module C:\nowhere\Kalvenor.dll' --server 127.0.0.1 --module 'C:\nowhere\Kalvenor.dll'
usage_case missing-password-file 2 'cannot read the password file nope.txt' --server 127.0.0.1 --password-file nope.txt
usage_case service-relative-log 2 'give --log as a full path' --install-service K --server 127.0.0.1 --log k.log
usage_case service-without-log 2 'a service has no console: give --log FILE' --install-service K --server 127.0.0.1
usage_case service-env-password 2 'reads its password from --password-file' --install-service K --server 127.0.0.1 --user ana --log 'C:\data\k.log'
usage_case service-outside-manager 2 '--service is for the service manager' --service K --server 127.0.0.1
usage_case missing-module-named 2 'cannot load the module C:\nowhere\Kalvenor.dll: there is no such file' --server 127.0.0.1 --module 'C:\nowhere\Kalvenor.dll'
usage_case empty-value 2 '--db needs a value DB, not an empty one' --server 127.0.0.1 --once --db ''
usage_case empty-value-joined 2 '--log needs a value FILE, not an empty one' --server 127.0.0.1 --once --log=
usage_case mistyped-scheme 2 '--server: the scheme is mistyped' --server 'http//127.0.0.1:9' --once
usage_case url-libcurl-refuses 2 '", which libcurl refuses: ' --server 'http://127.0.0.1:9/ ' --once
usage_case path-libcurl-refuses 2 'make the URL "http://127.0.0.1:9/a b", which libcurl refuses: ' --server 127.0.0.1 --port 9 --path '/a b' --once
win --help >"$out/usage.help-stores.out" 2>&1 || true
if grep -q 'SQLite file' "$out/usage.help-stores.out" && ! grep -qi 'postgres\|pgpass' "$out/usage.help-stores.out"; then
  report "help-names-only-sqlite" "ok: --help names SQLite and no PostgreSQL form"
else
  fail "help-names-only-sqlite" "$(grep -i -- '--db' "$out/usage.help-stores.out")"
fi
# A refusal leaves no file of its own.
rm -f "$data"/refused.*
usage_case refusal-leaves-nothing 2 'cannot open the trace file' --server 127.0.0.1 --once --db refused.db --log refused.log \
  --trace 'C:\nowhere\refused.trace'
if ls "$data"/refused.* >/dev/null 2>&1; then
  fail "refusal-leaves-nothing" "left behind: $(cd "$data" && echo refused.*)"
fi

echo "stage 77: stage $((SECONDS - stage_start)) s"
if [ "$failed" -ne 0 ]; then
  echo "stage 77: $failed failed"
  exit 1
fi
echo "stage 77: kalvenor-host.exe passed"
