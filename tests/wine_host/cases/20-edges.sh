# The edges of Windows: a folder outside ASCII, the trace's access list, a
# full disk's cause, a missing libcurl.dll, HTTPS through Schannel, and the
# log of a body in code page 1250.

add_case non-ascii-folder case_non_ascii_folder
add_case trace-access-list case_trace_access_list
add_case full-disk-cause case_full_disk_cause
add_case missing-libcurl-dll case_missing_libcurl_dll
add_case https case_https
add_case log-code-page-1250 case_log_code_page_1250

# A folder with a letter outside ASCII, beside its ASCII look-alike: every
# file must land in C:\računi (the command line read as UTF-16, the files
# opened by their wide names, SQLite given UTF-8), none in C:\racuni.
case_non_ascii_folder() {
  local unicode_folder="$WINEPREFIX/drive_c/računi" ascii="$WINEPREFIX/drive_c/racuni" s1=0 want found
  rm -rf "$unicode_folder" "$ascii"
  mkdir -p "$unicode_folder" "$ascii"
  start_sim --calls 12 --seed 24
  LC_ALL=C.UTF-8 win --server "$sim_url" --path /calls --interval 0 --once \
    --db 'C:\računi\pozivi.db' --calls 'C:\računi\pozivi.csv' --log 'C:\računi\pozivi.log' \
    --trace 'C:\računi\pozivi.trace' >"$case_dir/unicode.out" 2>&1 || s1=$?
  want="$(valid_count)"
  stop_sim
  found="$(cd "$unicode_folder" && echo *)"
  if [ "$s1" != 0 ]; then
    fail "exit $s1: $(ending_of "$case_dir/unicode.out" 2) $(ending_of "$unicode_folder/pozivi.log" 2)"
  fi
  if [ -n "$(ls -A "$ascii")" ]; then fail "files in C:\racuni: $(ls -A "$ascii")"; fi
  if [ "$found" != "pozivi.csv pozivi.db pozivi.db.lock pozivi.db.spool pozivi.db.spool.lock pozivi.log pozivi.trace" ]; then
    fail "C:\računi holds: $found"
  fi
  if [ "$(db_calls "$unicode_folder/pozivi.db")" != "$want" ] || [ "$(csv_rows "$unicode_folder/pozivi.csv")" != "$want" ]; then
    fail "not the $want valid calls in the database and the CSV"
  fi
  if ! grep -q 'database C:\\računi\\pozivi.db' "$unicode_folder/pozivi.log"; then
    fail "the start line does not name C:\računi in UTF-8: $(grep -a started "$unicode_folder/pozivi.log")"
  fi
  pass "exit 0, $found in C:\računi, $want calls, none in C:\racuni"
}

# Every file that run made has the same access list; Wine shows it as the
# file's mode.
case_trace_access_list() {
  needs non-ascii-folder
  local unicode_folder="$WINEPREFIX/drive_c/računi" modes
  modes="$(cd "$unicode_folder" && stat -c '%a' pozivi.csv pozivi.db pozivi.log pozivi.trace | sort -u | tr '\n' ' ')"
  if [ -f "$unicode_folder/pozivi.trace" ] && [ "$(wc -w <<<"$modes")" = 1 ]; then
    pass "CSV, database, log and trace all mode $modes"
  fi
  fail "the files' modes differ: $(cd "$unicode_folder" && stat -c '%n %a' pozivi.* | tr '\n' ' ')"
}

# A full disk under the log: the cause is WriteFile's (error 112), not the
# C runtime's errno. The small file system needs root.
case_full_disk_cause() {
  local full="$WINEPREFIX/drive_c/full" s1=0
  mkdir -p "$full"
  if ! mount -t tmpfs -o size=64k,mode=0777 tmpfs "$full" 2>/dev/null; then
    if [ "${CI:-}" = true ]; then
      fail "cannot mount a small tmpfs here (needs root); a skip does not pass under CI=true"
    fi
    skip "cannot mount a small tmpfs here (needs root)"
  fi
  at_exit umount -l "$full"
  if head -c 1M /dev/zero >"$full/filler" 2>/dev/null; then fail "the tmpfs of 64 KiB took a file of 1 MiB"; fi
  start_sim --calls 5 --seed 25
  win --server "$sim_url" --path /calls --interval 0 --once --log 'C:\full\full.log' >"$case_dir/full.out" 2>&1 || s1=$?
  stop_sim
  if [ "$s1" = 1 ] && grep -q 'cannot write the log file C:\\full\\full.log: .*(error 112)' "$case_dir/full.out"; then
    pass "exit 1, $(grep -o 'cannot write the log file[^)]*)' "$case_dir/full.out" | head -n 1)"
  fi
  fail "exit $s1: $(grep -m 2 'cannot write' "$case_dir/full.out")"
}

# The program without libcurl.dll beside its module: the message names the
# missing libcurl.dll, not the module.
case_missing_libcurl_dll() {
  local nocurl="$WINEPREFIX/drive_c/nocurl" s1=0
  rm -rf "$nocurl"
  at_exit rm -rf "$nocurl"
  cp -r "$WINEPREFIX/drive_c/kalvenor-host" "$nocurl"
  rm "$nocurl/libcurl.dll"
  run_windows 'C:\nocurl\kalvenor-host.exe' --server 127.0.0.1 --once >"$case_dir/nocurl.out" 2>&1 || s1=$?
  if [ "$s1" = 2 ] && grep -q 'libcurl.dll is missing: it must lie beside the module' "$case_dir/nocurl.out"; then
    pass "exit 2, $(grep -o 'libcurl.dll is missing[^,]*' "$case_dir/nocurl.out" | head -n 1)"
  fi
  fail "exit $s1: $(head -n 2 "$case_dir/nocurl.out")"
}

# HTTPS with a test certificate for 127.0.0.1 (Schannel under Wine 8.0
# checks no certificate, see docs/windows.md; the trust checks are stage 75's).
# The Linux host polls a plain HTTP simulator with the same body.
case_https() {
  local certs="$case_dir/certs" sim_args=(--calls 50 --seed 21 --chunk 1-500) s1=0 s2=0
  local poll=(--path /calls --interval 0 --once --calls calls.csv --db calls.db)
  mkdir -p "$certs"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=kalvenor test" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout "$certs/key.pem" -out "$certs/cert.pem" 2>"$certs/openssl.err"
  start_sim "${sim_args[@]}" --tls-cert "$certs/cert.pem" --tls-key "$certs/key.pem"
  win --server "$sim_url" "${poll[@]}" --log win.log >"$case_dir/win.out" 2>&1 || s1=$?
  stop_sim
  start_sim "${sim_args[@]}"
  lin --server "$sim_url" "${poll[@]}" --log lin.log >"$case_dir/lin.out" 2>&1 || s2=$?
  stop_sim
  case "$sim_url" in http://*) ;; *) fail "the Linux simulator is not plain HTTP" ;; esac
  if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
    show_ends 5 "$win_dir/win.log"
    fail "exit $s1 on Windows, $s2 on Linux"
  fi
  compare
  pass "$compared"
}

# The log: a body with code page 1250 letters and the bytes without a
# character (kept as the C1 controls of the same value on both systems), in
# lines the driver logs as they came. Both logs must say the same, but for
# the stamps, the start line, the write callback's trace lines (how TCP cut
# the body) and the poll's duration.
comparable_log() {
  cut -c 21- "$1" | grep -v '^kalvenor-host [0-9.]* started: \|^TRACE: ' | sed 's/, [0-9]*\.[0-9][0-9] s/, S s/'
}
case_log_code_page_1250() {
  local s1=0 s2=0 windows="$win_dir/code-page.log"
  printf '385111\x9A\xE8\x8E;x\x81y\x98z;\xC8\r\nnot a call \x90\x83 \xF0\x9E\r\n' >"$case_dir/body-cp1250.txt"
  start_sim --body "$case_dir/body-cp1250.txt"
  win --server "$sim_url" --path /calls --interval 0 --once --log code-page.log >"$case_dir/win.out" 2>&1 || s1=$?
  lin --server "$sim_url" --path /calls --interval 0 --once --log code-page.log >"$case_dir/lin.out" 2>&1 || s2=$?
  stop_sim
  if [ "$s1" != "$s2" ]; then fail "exit $s1 on Windows, $s2 on Linux"; fi
  if ! diff <(comparable_log "$windows") <(comparable_log "$case_dir/linux/code-page.log") >"$case_dir/log.diff"; then
    head -n 10 "$case_dir/log.diff"
    fail "the logs differ"
  fi
  if ! grep -q $'x\xC2\x81y\xC2\x98z' "$windows" || ! grep -q $'call \xC2\x90\xC2\x83 ' "$windows" ||
    ! grep -q 'Brišem Kalvenor.dll' "$windows"; then
    fail "no UTF-8 letters or no U+0081, U+0098, U+0090, U+0083 for the bytes without a character in the Windows log"
  fi
  pass "$(comparable_log "$windows" | wc -l) log lines equal to the Linux host's (UTF-8; the bytes without a character as U+0081 ...)"
}
