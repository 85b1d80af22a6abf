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
#  - bad options, a missing module and a password on the command line exit 2.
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
stop_sim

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

# The log: a body with code page 1250 letters and the bytes that code page
# leaves undefined, in lines the driver logs as they came. Both logs must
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
elif ! grep -q $'\xEF\xBF\xBD' "$data/code-page.log" || ! grep -q 'Brišem Kalvenor.dll' "$data/code-page.log"; then
  fail "log-code-page-1250" "no UTF-8 letters or replacement characters in the Windows log"
else
  report "log-code-page-1250" "ok: $(comparable_log "$data/code-page.log" | wc -l) log lines equal to the Linux host's (UTF-8, U+FFFD for undefined bytes)"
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
fi
stop_sim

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
usage_case help-trace-private 0 '(readable by you and SYSTEM only)' --help
usage_case version 0 'kalvenor-host ' --version
usage_case unknown-option 2 'unknown option --bogus' --server http://127.0.0.1:9/ --bogus
usage_case no-server 2 '--server is required' --once
usage_case bad-port 2 '--port needs a whole number from 1 to 65535' --server 127.0.0.1 --port 0
usage_case password-option 2 '--password is not accepted' --server 127.0.0.1 --password secret
usage_case password-in-url 2 'a user name or password in the URL is not accepted' --server http://ana:x@127.0.0.1/
usage_case missing-module 2 'cannot load the module C:\nowhere\Kalvenor.dll' --server 127.0.0.1 --module 'C:\nowhere\Kalvenor.dll'
usage_case missing-password-file 2 'cannot read the password file nope.txt' --server 127.0.0.1 --password-file nope.txt

echo "stage 77: stage $((SECONDS - stage_start)) s"
if [ "$failed" -ne 0 ]; then
  echo "stage 77: $failed failed"
  exit 1
fi
echo "stage 77: kalvenor-host.exe passed"
