# Polls of the Windows host beside the Linux host on the same bodies: HTTP
# with credentials and a prefix, its trace, the password from the
# environment, a wrong password, a password file as Notepad saves it, and
# aoc-sim.exe from the package polled by the package's host.

add_case http-credentials-prefix case_http_credentials_prefix
add_case trace case_trace
add_case password-from-environment case_password_from_environment
add_case wrong-password case_wrong_password
add_case password-file-byte-order-mark case_password_file_byte_order_mark
add_case aoc-sim-exe case_aoc_sim_exe

# The simulator of these polls: user ana, password tajna-20.
credentials_sim=(--calls 80 --seed 20 --prefix 385 --chunk 1-300 --user ana)
start_credentials_sim() {
  printf 'tajna-20\n' >"$case_dir/password"
  chmod 600 "$case_dir/password"
  start_sim "${credentials_sim[@]}" --password-file "$case_dir/password"
}
credentials_poll=(--path '/calls&prefix=385' --user ana --interval 0 --once --calls calls.csv --db calls.db)

case_http_credentials_prefix() {
  start_credentials_sim
  cp "$case_dir/password" "$win_dir/password"
  cp "$case_dir/password" "$case_dir/linux/password"
  local s1=0 s2=0
  win --server "$sim_url" "${credentials_poll[@]}" --password-file password --log win.log --trace calls.trace \
    >"$case_dir/win.out" 2>&1 || s1=$?
  lin --server "$sim_url" "${credentials_poll[@]}" --password-file password --log lin.log --trace calls.trace \
    >"$case_dir/lin.out" 2>&1 || s2=$?
  stop_sim
  if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
    show_ends 5 "$win_dir/win.log" "$case_dir/win.out"
    fail "exit $s1 on Windows, $s2 on Linux"
  fi
  compare
  pass "$compared"
}

# The traces of that poll: the same bytes, but for the answer's Date
# header; the password is masked in both.
no_date() { sed '/^Date: /d' "$1"; }
case_trace() {
  needs http-credentials-prefix
  local windows="$data_root/http-credentials-prefix/calls.trace"
  local linux="$case_root/http-credentials-prefix/linux/calls.trace"
  if ! cmp -s <(no_date "$windows") <(no_date "$linux"); then
    diff <(no_date "$windows" | cat -A) <(no_date "$linux" | cat -A) | head -n 10
    fail "the traces differ (Date header aside)"
  fi
  if grep -aq 'tajna-20\|Basic ' "$windows" || ! grep -aq '^Authorization: \*\*\*\*' "$windows"; then
    fail "the credentials are not masked in the Windows trace"
  fi
  pass "$(stat -c %s "$windows") bytes equal to the Linux host's (Date aside), password masked"
}

# That poll's files again, the password from the environment: every call is
# already stored, and the CSV file stays as it was.
case_password_from_environment() {
  needs http-credentials-prefix
  cp "$data_root/http-credentials-prefix/calls.csv" "$data_root/http-credentials-prefix/calls.db" "$win_dir/"
  start_credentials_sim
  local before s1=0
  before="$(md5sum <"$win_dir/calls.csv")"
  KALVENOR_PASSWORD=tajna-20 win --server "$sim_url" "${credentials_poll[@]}" --log win.log >"$case_dir/win.out" 2>&1 ||
    s1=$?
  stop_sim
  if [ "$s1" = 0 ] && [ "$before" = "$(md5sum <"$win_dir/calls.csv")" ] &&
    grep -q "poll 1 succeeded: .*, 0 new, $(valid_count) already stored" "$win_dir/win.log"; then
    pass "KALVENOR_PASSWORD; 0 new, every call already stored, CSV unchanged"
  fi
  fail "exit $s1: $(grep 'poll 1' "$win_dir/win.log" | tail -n 1)"
}

# A wrong password: the poll fails with the server's 401.
case_wrong_password() {
  start_credentials_sim
  local s1=0
  KALVENOR_PASSWORD=wrong win --server "$sim_url" --path /calls --user ana --interval 0 --once --log wrong.log \
    >"$case_dir/win.out" 2>&1 || s1=$?
  stop_sim
  if [ "$s1" = 1 ] && grep -q 'poll 1 failed: .*HTTP 401' "$win_dir/wrong.log"; then
    pass "exit 1, $(grep -o 'poll 1 failed: .*' "$win_dir/wrong.log" | grep -o 'HTTP 401.*' | head -n 1)"
  fi
  fail "exit $s1: $(ending_of "$win_dir/wrong.log" 2)"
}

# A password file as Notepad saves it: a UTF-8 byte-order mark, CR LF.
case_password_file_byte_order_mark() {
  start_credentials_sim
  printf '\xEF\xBB\xBFtajna-20\r\n' >"$win_dir/bom-password"
  local s1=0
  win --server "$sim_url" --path /calls --user ana --password-file bom-password --interval 0 --once --log bom.log \
    >"$case_dir/win.out" 2>&1 || s1=$?
  stop_sim
  if [ "$s1" = 0 ] && grep -q 'poll 1 succeeded: .*HTTP 200' "$win_dir/bom.log"; then
    pass "exit 0, HTTP 200"
  fi
  fail "exit $s1: $(grep 'poll 1' "$win_dir/bom.log" | tail -n 1)"
}

# aoc-sim.exe from the zip, polled by the zip's host, both under Wine; then
# the Linux pair with the same settings: the same "serving" line (the
# generator is the same code), the request in its log, the same CSV and
# database, and Ctrl+C ends aoc-sim.exe with exit 0.
serving() { grep '^aoc-sim: serving ' "$1"; }
case_aoc_sim_exe() {
  local settings=(--calls 70 --seed 24 --chunk 1-300 --user ana)
  local poll=(--path /calls --user ana --password-file password --interval 0 --once --calls calls.csv --db calls.db)
  printf 'tajna-20\n' >"$case_dir/password"
  chmod 600 "$case_dir/password"
  cp "$case_dir/password" "$win_dir/password"
  cp "$case_dir/password" "$case_dir/linux/password"
  local s1=0 s2=0 sim_status
  start_win_sim "${settings[@]}" --password-file password
  win --server "$sim_url" "${poll[@]}" --log win.log >"$case_dir/win.out" 2>&1 || s1=$?
  kill -INT "$sim_pid"
  wait_for_exit "$sim_pid" 10 "aoc-sim.exe still runs after Ctrl+C"
  sim_pid=""
  sim_status=$exit_status
  tr -d '\r' <"$case_dir/sim.log" >"$case_dir/win-sim.log"
  start_sim "${settings[@]}" --password-file "$case_dir/password"
  lin --server "$sim_url" "${poll[@]}" --log lin.log >"$case_dir/lin.out" 2>&1 || s2=$?
  stop_sim
  local windows="$case_dir/win-sim.log" linux="$case_dir/sim.log"
  if [ "$s1" != 0 ] || [ "$s2" != 0 ]; then
    show_ends 5 "$win_dir/win.log" "$windows"
    fail "exit $s1 on Windows, $s2 on Linux"
  fi
  if [ "$(serving "$windows")" != "$(serving "$linux")" ]; then
    fail "it serves '$(serving "$windows")', aoc-sim '$(serving "$linux")'"
  fi
  if ! grep -q '^aoc-sim: GET /calls -> 200$' "$windows"; then
    fail "no request in its log: $(head -n 3 "$windows")"
  fi
  if [ "$sim_status" != 0 ] || ! grep -q '^aoc-sim: stopping on Ctrl+C$' "$windows"; then
    fail "Ctrl+C: exit $sim_status, $(tail -n 1 "$windows")"
  fi
  compare
  pass "$compared; aoc-sim.exe: $(serving "$windows" | cut -d' ' -f3-); stopped by Ctrl+C with exit 0"
}
