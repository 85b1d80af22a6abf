# What every case has (sourced by run.sh). A case runs in a subshell of its
# own under errexit, in these variables:
#   case_name   its name
#   case_dir    its Linux folder (the programs' output, the simulator's log;
#               linux/ is the Linux host's current folder)
#   win_dir     its folder C:\data\NAME in the prefix, as a Unix path: the
#               Windows host's current folder
#   win_path    the same folder as Windows names it
# and it ends with one verdict:
#   pass DETAIL     the case passed; DETAIL says what was seen
#   fail WHY        the case failed; WHY says what was seen instead
#   skip WHY        the case cannot run here (only outside CI)
# Whatever else a case prints is shown under a verdict other than a pass
# (show_ends N FILE... prints the last N lines of the files that exist).
# Every wait has a bound and fails the case when it runs out:
#   wait_for_line FILE PATTERN SECONDS   a line of FILE matches PATTERN (grep)
#   wait_for_first_line FILE TEXT SECONDS
#                                        the first line of FILE is TEXT
#   wait_for_exit PID SECONDS WHY        the process ends; sets exit_status
# and a wait of its own is poll SECONDS COMMAND... || fail WHY (poll runs
# COMMAND until it succeeds, and fails when SECONDS have passed first).
# needs CASE... fails the case unless each CASE passed earlier in this run
# (for a case that goes on from what CASE left behind). When a case ends,
# however it ends, the host and the simulator it started are ended, and
# each at_exit COMMAND... it gave runs.

pass() { printf 'ok: %s\n' "$*" >"$case_dir/verdict"; exit 0; }
fail() { printf 'FAILED: %s\n' "$*" >"$case_dir/verdict"; exit 1; }
skip() { printf 'skipped: %s\n' "$*" >"$case_dir/verdict"; exit 3; }

needs() {
  local name verdict
  for name in "$@"; do
    verdict="$case_root/$name/verdict"
    if [ ! -f "$verdict" ]; then fail "it goes on from what the case $name leaves, which has not run (run it first)"; fi
    case "$(cat "$verdict")" in
      ok:*) ;;
      *) fail "it goes on from what the case $name leaves, which did not pass" ;;
    esac
  done
}

case_cleanups=()
at_exit() { case_cleanups+=("$(printf '%q ' "$@")"); }

# The case's EXIT trap: its own cleanups, last first, then the host and the
# simulator, if they still run. Without errexit and the ERR trap: every
# step is tried, and none changes the verdict.
case_end() {
  set +e
  trap - ERR
  local i
  for ((i = ${#case_cleanups[@]} - 1; i >= 0; i--)); do eval "${case_cleanups[$i]}"; done
  end_process "${host_pid:-}"
  end_process "${sim_pid:-}"
}

# The case's ERR trap: a command that failed outside a check ends the case.
# Command substitutions inherit the trap (errtrace) but not errexit: a
# failure there is the substitution's own result, not the case's end.
unexpected() {
  [ "$BASHPID" = "$case_pid" ] || return 0
  fail "a command failed unexpectedly (status $1, $2): $3"
}

# The last lines of a file, on one line, for a message.
ending_of() {
  if [ -f "$1" ]; then tail -n "${2:-3}" "$1" | tr -d '\r' | tr '\n' ' '; else echo "(no file $(basename "$1"))"; fi
}

show_ends() {
  local lines="$1" file
  shift
  for file in "$@"; do
    if [ -f "$file" ]; then echo "==> $(basename "$file") <=="; tail -n "$lines" "$file"; fi
  done
}

# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds (0) or
# SECONDS have passed (1).
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

wait_for_line() {
  poll "$3" grep -qs -- "$2" "$1" ||
    fail "no line matching '$2' in $(basename "$1") within $3 s; it ends: $(ending_of "$1")"
}

first_line_is() { [ -f "$1" ] && [ "$(head -n 1 "$1")" = "$2" ]; }
wait_for_first_line() {
  poll "$3" first_line_is "$1" "$2" ||
    fail "the first line of $(basename "$1") is not '$2' within $3 s: '$(head -n 1 "$1" 2>/dev/null)'"
}

# A process that ended but was not yet reaped is a zombie: it counts as ended.
process_ended() {
  local state
  state="$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$1/stat" 2>/dev/null)"
  [ -z "$state" ] || [ "$state" = Z ]
}
wait_for_exit() {
  local pid="$1" seconds="$2" why="$3"
  poll "$seconds" process_ended "$pid" || fail "$why (waited $seconds s)"
  exit_status=0
  wait "$pid" || exit_status=$?
}

# For the case's EXIT trap, which runs without errexit: ends a process the
# case started and left running (TERM, then KILL after 10 s).
end_process() {
  [ -n "$1" ] || return 0
  if ! process_ended "$1"; then
    kill "$1" 2>/dev/null
    poll 10 process_ended "$1" || kill -KILL "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}
