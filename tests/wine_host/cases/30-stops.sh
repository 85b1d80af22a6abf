# Stops by Ctrl+C, as Wine delivers it (lib/programs.sh): during a stalled
# transfer and between polls, each ending the host within 5 s with exit 0
# and the store committed; a second host on a database in use; the closing
# line; and a calls file renamed away while the host runs.

add_case second-host-same-database case_second_host_same_database
add_case stop-stalled-transfer case_stop_stalled_transfer
add_case stop-between-polls case_stop_between_polls
add_case closing-line case_closing_line
add_case moved-calls-file case_moved_calls_file

# The Windows host, started on a simulator that sends the headers and then
# nothing: waits until the host has sent its request and aoc-sim has
# answered it with the headers, so that the host is inside the transfer.
start_stalled_host() {
  start_sim --stall
  start_win_host --server "$sim_url" --interval 0 --db calls.db --log stall.log
  wait_for_line "$win_dir/stall.log" 'Slanje zahtjeva AOC serveru' 60
  wait_for_line "$case_dir/sim.log" ' -> 200$' 30
}

# A second host on the same database is refused while the first runs.
case_second_host_same_database() {
  local s2=0
  start_stalled_host
  win --server "$sim_url" --interval 0 --once --db calls.db --log second.log >"$case_dir/second.out" 2>&1 || s2=$?
  ctrl_c_host
  stop_sim
  if [ "$s2" = 2 ] && grep -q 'is in use: another kalvenor-host (process [0-9]*) holds the lock file' "$case_dir/second.out"; then
    pass "exit 2, $(grep -o 'is in use.*lock file' "$case_dir/second.out")"
  fi
  fail "exit $s2: $(cat "$case_dir/second.out")"
}

case_stop_stalled_transfer() {
  start_stalled_host
  ctrl_c_host
  stop_sim
  if [ "$stop_status" = 0 ] && [ "$stop_ms" -lt 5000 ] && grep -q 'poll 1 stopped:' "$win_dir/stall.log" &&
    grep -q 'Prekinut je rad protokola' "$win_dir/stall.log" &&
    [ "$(sqlite3 "$win_dir/calls.db" 'PRAGMA integrity_check')" = ok ]; then
    pass "exit 0 after $stop_ms ms, transfer aborted, poll 1 stopped, database intact"
  fi
  fail "exit $stop_status after $stop_ms ms: $(ending_of "$win_dir/stall.log")"
}

# Between polls: the calls of the first poll are committed, and the pause
# before the second (--interval 8) ends at once.
case_stop_between_polls() {
  local want
  start_sim --calls 30 --seed 22
  start_win_host --server "$sim_url" --path /calls --interval 8 --db calls.db --calls calls.csv --log pause.log
  wait_for_line "$win_dir/pause.log" 'poll 1 succeeded' 60
  ctrl_c_host
  want="$(valid_count)"
  stop_sim
  if [ "$stop_status" = 0 ] && [ "$stop_ms" -lt 5000 ] && ! grep -q 'poll 2 ' "$win_dir/pause.log" &&
    [ "$(db_calls "$win_dir/calls.db")" = "$want" ] && [ "$(csv_rows "$win_dir/calls.csv")" = "$want" ]; then
    pass "exit 0 after $stop_ms ms, $want calls committed and in the CSV"
  fi
  fail "exit $stop_status after $stop_ms ms: $(ending_of "$win_dir/pause.log" 2)"
}

# The last line of that host's log names the Ctrl+C.
case_closing_line() {
  needs stop-between-polls
  local last
  last="$(tail -n 1 "$data_root/stop-between-polls/pause.log" | cut -c 21-)"
  if [ "$last" = "kalvenor-host: stopped by Ctrl+C after 1 poll; exit status 0" ]; then pass "$last"; fi
  fail "the last line: $(tail -n 1 "$data_root/stop-between-polls/pause.log")"
}

# A calls file renamed away while the host runs: the next poll makes it anew
# (same volume and file id no more) and the log says so, naming the calls
# file alone.
case_moved_calls_file() {
  start_sim --calls 6 --seed 26
  start_win_host --server "$sim_url" --path /calls --interval 0 --calls moved.csv --log moved.log
  wait_for_line "$win_dir/moved.log" 'poll 1 succeeded' 60
  mv "$win_dir/moved.csv" "$win_dir/moved.csv.1"
  wait_for_line "$win_dir/moved.log" 'the calls file moved.csv no longer stands under its name' 30
  wait_for_line "$win_dir/moved.log" '(deleted, moved or replaced): reopened the calls file moved.csv' 30
  wait_for_first_line "$win_dir/moved.csv" $'start,duration_s,number,called,amount\r' 30
  ctrl_c_host
  stop_sim
  # The log stayed where it was, and only the calls file was opened anew.
  if ! grep -q 'reopened the log file' "$win_dir/moved.log" &&
    grep -q 'no longer stands under its name (deleted, moved or replaced): reopened the calls file moved.csv$' \
      <(tr -d '\r' <"$win_dir/moved.log") &&
    [ "$(head -n 1 "$win_dir/moved.csv")" = $'start,duration_s,number,called,amount\r' ]; then
    pass "reopened at the next poll, $(csv_rows "$win_dir/moved.csv") rows in the new file"
  fi
  fail "exit $stop_status: $(grep -m 1 'no longer\|SIGHUP\|reopen' "$win_dir/moved.log")"
}
