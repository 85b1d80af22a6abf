# The programs a case runs (sourced by run.sh, after case.sh and
# scripts/lib/aoc-sim.sh), each in the case's folders, so that the two hosts
# see the same relative file names:
#   win ARGS...            kalvenor-host.exe from the package, in win_dir
#   run_windows EXE ARGS...
#                          another Windows program, in win_dir
#   lin ARGS...            the Linux kalvenor-host with Kalvenor.so, in
#                          case_dir/linux
#   start_win_host ARGS... kalvenor-host.exe in the background; sets host_pid
#   ctrl_c_host            Ctrl+C to that host, and its end within 10 s; sets
#                          stop_status and stop_ms
#   start_sim ARGS...      aoc-sim with ARGS in the background, its log in
#                          case_dir/sim.log; sets sim_pid and sim_url
#   start_win_sim ARGS...  the same with aoc-sim.exe from the package, in
#                          win_dir
#   stop_sim               ends that simulator, within 10 s
#   valid_count            the calls the simulator counts as valid
#   csv_rows FILE, db_calls DB
#                          the calls in a CSV file, in a database
#   compare                the two hosts' CSV files and database dumps are
#                          equal and hold the valid calls; sets compared to
#                          a line that says so
# The programs that a case waits for in the foreground end within a bound
# (timeout), and their exit status is the case's to check; a time-out is
# noted in the case's output.

# run_bounded SECONDS PROGRAM ARGS...
run_bounded() {
  local seconds="$1" status=0
  shift
  timeout "$seconds" "$@" || status=$?
  if [ "$status" = 124 ]; then echo "$(basename "$1") $2: no end within $seconds s (timed out)" >&3; fi
  return "$status"
}

run_windows() { (cd "$win_dir" && run_bounded 120 wine "$@"); }
win() { run_windows "$exe" "$@"; }
lin() { (cd "$case_dir/linux" && run_bounded 60 "$linux_bin/kalvenor-host" --module "$linux_bin/Kalvenor.so" "$@"); }

start_win_host() {
  (cd "$win_dir" && exec wine "$exe" "$@") >"$case_dir/host.out" 2>&1 &
  host_pid=$!
}

# Ctrl+C as Wine delivers it: SIGINT to the Wine process becomes
# CTRL_C_EVENT for the program's console control handlers.
ctrl_c_host() {
  local start
  if process_ended "$host_pid"; then fail "the host ended before Ctrl+C: $(ending_of "$case_dir/host.out")"; fi
  start=$(date +%s%N)
  kill -INT "$host_pid"
  wait_for_exit "$host_pid" 10 "the host still runs after Ctrl+C"
  host_pid=""
  stop_ms=$((($(date +%s%N) - start) / 1000000))
  stop_status=$exit_status
}

sim_with() {
  aoc_sim_start "$1" "$case_dir/sim.log" "${@:2}" 2>"$case_dir/sim-start.err" ||
    fail "$(tr '\n' ' ' <"$case_dir/sim-start.err")"
}
start_sim() { sim_with "$linux_bin/aoc-sim" "$@"; }
win_sim() { cd "$win_dir" && exec wine "$package_path\\aoc-sim.exe" "$@"; }
start_win_sim() { sim_with win_sim "$@"; }

stop_sim() {
  if process_ended "$sim_pid"; then fail "aoc-sim ended before it was stopped: $(ending_of "$case_dir/sim.log")"; fi
  kill "$sim_pid"
  wait_for_exit "$sim_pid" 10 "aoc-sim still runs after SIGTERM"
  sim_pid=""
}

valid_count() { sed -n 's/^aoc-sim: serving [0-9]* lines (\([0-9]*\) valid.*/\1/p' "$case_dir/sim.log" | head -n 1; }
csv_rows() { if [ -f "$1" ]; then echo $(($(wc -l <"$1") - 1)); else echo "no file"; fi; }
db_calls() { sqlite3 "$1" 'SELECT count(*) FROM calls' 2>&1; }

# A database's dump, its calls files' marks without their names: a mark is
# kept under the file's full name, which is each system's own.
dump_without_file_names() {
  sqlite3 "$1" .dump | grep -v '^INSERT INTO calls_file_export '
  sqlite3 "$1" 'SELECT last_rowid, size FROM calls_file_export ORDER BY last_rowid, size'
}

compare() {
  local want rows
  want="$(valid_count)"
  if ! cmp -s "$win_dir/calls.csv" "$case_dir/linux/calls.csv"; then
    diff "$win_dir/calls.csv" "$case_dir/linux/calls.csv" | head -n 10
    fail "the CSV files differ"
  fi
  if ! diff <(dump_without_file_names "$win_dir/calls.db") <(dump_without_file_names "$case_dir/linux/calls.db") \
    >"$case_dir/dump.diff"; then
    head -n 10 "$case_dir/dump.diff"
    fail "the database dumps differ"
  fi
  rows="$(csv_rows "$win_dir/calls.csv")"
  if [ "$rows" != "$want" ] || [ "$(db_calls "$win_dir/calls.db")" != "$want" ]; then
    fail "$rows rows, but aoc-sim served $want valid calls"
  fi
  compared="CSV and database dump equal to the Linux host's, $rows calls = the valid ones"
}
