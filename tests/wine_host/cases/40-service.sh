# The Windows service: installed with --install-service, started and
# stopped with Wine's net and sc (the service manager of the prefix,
# services.exe), removed with --remove-service. Wine keeps no event log
# (docs/windows.md). Each case installs a service of its own; service-remove
# removes them all (service-unicode and service-refusals leave none).

add_case service-install case_service_install
add_case service-refusals case_service_refusals
add_case service-start-stop case_service_start_stop
add_case service-stop-stalled case_service_stop_stalled
add_case service-setup-error case_service_setup_error
add_case service-unicode case_service_unicode
add_case service-remove case_service_remove

# The service each case installs.
service_cases=(service-install service-start-stop service-stop-stalled service-setup-error)
declare -A service_of=(
  [service-install]=KalvenorTest
  [service-start-stop]=KalvenorRun
  [service-stop-stalled]=KalvenorStall
  [service-setup-error]=KalvenorBad
)

svc_query() { run_bounded 60 wine sc query "$1" 2>/dev/null | tr -d '\r'; }
svc_field() { svc_query "$1" | sed -n "s/^ *$2 *: *\([0-9]*\).*/\1/p"; }
svc_image() {
  run_bounded 60 wine reg query "HKLM\\System\\CurrentControlSet\\Services\\$1" /v ImagePath 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p'
}
# The states of sc query: 1 stopped, 4 running.
service_state_is() { [ "$(svc_field "$1" STATE)" = "$2" ]; }
service_codes() {
  echo "state $(svc_field "$1" STATE), exit code $(svc_field "$1" WIN32_EXIT_CODE), service exit code $(svc_field "$1" SERVICE_EXIT_CODE)"
}

# net_timed ACTION NAME: sets net_status, and net_ms to the time until the
# service is stopped (for stop: Wine's net stop may return while the service
# still reports STOP_PENDING; the stop is waited for up to 10 s).
net_timed() {
  local start
  start=$(date +%s%N)
  net_status=0
  run_bounded 60 wine net "$1" "$2" >"$case_dir/net.out" 2>&1 || net_status=$?
  if [ "$1" = stop ]; then
    poll 10 service_state_is "$2" 1 ||
      fail "$2 is not stopped 10 s after net stop (exit $net_status): $(service_codes "$2"); $(ending_of "$case_dir/net.out" 2)"
  fi
  net_ms=$((($(date +%s%N) - start) / 1000000))
}

# For a case's cleanup: a service that still runs is stopped.
stop_service() {
  if ! service_state_is "$1" 1; then run_bounded 60 wine net stop "$1" >/dev/null 2>&1; fi
}

# --install-service NAME OPTIONS...
install_service() {
  local status=0
  win --install-service "$@" >"$case_dir/install.out" 2>&1 || status=$?
  at_exit stop_service "$1"
  return "$status"
}

# The closing line of a service's log after a stop by the service manager.
stopped_by_manager() { tr -d '\r' <"$1" | tail -n 1 | grep -q 'kalvenor-host: stopped by the service manager after [0-9]* polls\?; exit status 0$'; }

case_service_install() {
  local name="${service_of[$case_name]}" s1=0 image
  printf 'tajna-20\n' >"$win_dir/svc-password"
  install_service "$name" --server http://127.0.0.1:9/ --path /calls --user ana --password-file "$win_path\\svc-password" \
    --interval 1 --db "$win_path\\svc.db" --calls "$win_path\\svc.csv" --log "$win_path\\svc.log" || s1=$?
  image="$(svc_image "$name")"
  if [ "$s1" = 0 ] && service_state_is "$name" 1 &&
    [[ "$image" == "C:\\kalvenor-host\\kalvenor-host.exe --service $name --server "* ]] &&
    [[ "$image" == *" --log $win_path\\svc.log" ]] && ! grep -q 'tajna' <<<"$image"; then
    pass "exit 0, stopped, runs: $image"
  fi
  fail "exit $s1, state $(svc_field "$name" STATE), image '$image': $(cat "$case_dir/install.out")"
}

case_service_start_stop() {
  local name="${service_of[$case_name]}" s1=0 want
  printf 'tajna-20\n' >"$case_dir/password"
  chmod 600 "$case_dir/password"
  cp "$case_dir/password" "$win_dir/svc-password"
  start_sim --calls 40 --seed 25 --user ana --password-file "$case_dir/password"
  install_service "$name" --server "$sim_url" --path /calls --user ana --password-file "$win_path\\svc-password" \
    --interval 1 --db "$win_path\\svc.db" --calls "$win_path\\svc.csv" --log "$win_path\\svc.log" || s1=$?
  [ "$s1" = 0 ] || fail "install: exit $s1: $(cat "$case_dir/install.out")"
  net_timed start "$name"
  if [ "$net_status" != 0 ] || ! service_state_is "$name" 4; then
    fail "net start: exit $net_status, state $(svc_field "$name" STATE): $(cat "$case_dir/net.out")"
  fi
  wait_for_line "$win_dir/svc.log" 'poll 1 succeeded' 60
  net_timed stop "$name"
  want="$(valid_count)"
  stop_sim
  if [ "$net_status" = 0 ] && [ "$net_ms" -lt 5000 ] && service_state_is "$name" 1 &&
    [ "$(svc_field "$name" WIN32_EXIT_CODE)" = 0 ] && grep -q 'Brišem Kalvenor.dll' "$win_dir/svc.log" &&
    stopped_by_manager "$win_dir/svc.log" &&
    [ "$(db_calls "$win_dir/svc.db")" = "$want" ] && [ "$(csv_rows "$win_dir/svc.csv")" = "$want" ]; then
    pass "net start, $(grep -c 'succeeded' "$win_dir/svc.log") polls, net stop in $net_ms ms, exit 0, $want calls stored, closing line: stopped by the service manager"
  fi
  fail "net stop: exit $net_status after $net_ms ms, $(service_codes "$name"): $(ending_of "$win_dir/svc.log" 2)"
}

# A stop during a stalled transfer: aborted, as Ctrl+C does. The stop is
# sent once aoc-sim has answered the request with the headers.
case_service_stop_stalled() {
  local name="${service_of[$case_name]}" s1=0
  start_sim --stall
  install_service "$name" --server "$sim_url" --interval 0 --db "$win_path\\svc-stall.db" \
    --log "$win_path\\svc-stall.log" || s1=$?
  net_timed start "$name"
  if [ "$s1" != 0 ] || [ "$net_status" != 0 ]; then
    fail "install $s1, net start $net_status: $(ending_of "$win_dir/svc-stall.log" 2)"
  fi
  wait_for_line "$win_dir/svc-stall.log" 'Slanje zahtjeva AOC serveru' 60
  wait_for_line "$case_dir/sim.log" ' -> 200$' 30
  net_timed stop "$name"
  stop_sim
  if [ "$net_status" = 0 ] && [ "$net_ms" -lt 5000 ] && [ "$(svc_field "$name" WIN32_EXIT_CODE)" = 0 ] &&
    grep -q 'poll 1 stopped:' "$win_dir/svc-stall.log" && grep -q 'Prekinut je rad protokola' "$win_dir/svc-stall.log" &&
    stopped_by_manager "$win_dir/svc-stall.log" && [ "$(sqlite3 "$win_dir/svc-stall.db" 'PRAGMA integrity_check')" = ok ]; then
    pass "net stop in $net_ms ms, transfer aborted, poll 1 stopped, exit 0"
  fi
  fail "net stop $net_status after $net_ms ms, exit code $(svc_field "$name" WIN32_EXIT_CODE): $(ending_of "$win_dir/svc-stall.log")"
}

# What a service cannot do is refused at the install with exit 2, and no
# service is registered: a poll limit (a service polls until it is
# stopped), and a file to be made in a folder that does not exist (the
# service would stop at its start). Each row: the options that differ from
# a good install, and the message's words.
case_service_refusals() {
  local name=KalvenorRefused row options expected s1 refused=0 log db
  local rows=(
    "--once|--once and --polls are for a run from a console"
    "--polls 3|--once and --polls are for a run from a console"
    "--db C:\\nowhere\\svc.db|--db C:\\nowhere\\svc.db: there is no folder C:\\nowhere\\"
    "--log C:\\nowhere\\svc.log|--log C:\\nowhere\\svc.log: there is no folder C:\\nowhere\\"
    "--calls C:\\nowhere\\svc.csv|--calls C:\\nowhere\\svc.csv: there is no folder"
    "--trace C:\\nowhere\\svc.trace|--trace C:\\nowhere\\svc.trace: there is no folder"
    "--metrics C:\\nowhere\\svc.prom|--metrics C:\\nowhere\\svc.prom: there is no folder"
  )
  for row in "${rows[@]}"; do
    IFS=' ' read -r -a options <<<"${row%%|*}"
    expected="${row#*|}"
    # The good install's --log and --db, unless the row gives its own (an
    # option given twice is refused for that alone).
    log=(--log "$win_path\\refused.log")
    [ "${options[0]}" != --log ] || log=()
    db=(--db "$win_path\\refused.db")
    [ "${options[0]}" != --db ] || db=()
    s1=0
    install_service "$name" --server http://127.0.0.1:9/ "${db[@]}" "${log[@]}" "${options[@]}" || s1=$?
    if [ "$s1" = 2 ] && grep -qF -- "$expected" "$case_dir/install.out" && ! run_bounded 60 wine sc query "$name" >/dev/null 2>&1; then
      refused=$((refused + 1))
    else
      echo "${options[*]}: exit $s1, $(svc_query "$name" | grep STATE): $(cat "$case_dir/install.out")"
      win --remove-service "$name" >/dev/null 2>&1 || true
    fi
  done
  [ "$refused" = ${#rows[@]} ] || fail "$refused of ${#rows[@]} refused as they should be"
  [ ! -e "$win_dir/refused.log" ] && [ ! -e "$win_dir/refused.db" ] || fail "a refused install made a file: $(ls "$win_dir")"
  pass "all ${#rows[@]} refused with exit 2 and their message, no service registered, no file made"
}

# A set-up error under the service manager: the database is held by a host
# run from the console. The service stops with exit status 2 (Wine's net
# start reports success all the same, docs/windows.md, and may return before
# the service has stopped), and the error is in the service's own log as
# well. A service that never ran is stopped too, with exit code 1077
# (ERROR_SERVICE_NEVER_STARTED): the wait is for a stop with any other.
stopped_after_its_run() { service_state_is "$1" 1 && [ "$(svc_field "$1" WIN32_EXIT_CODE)" != 1077 ]; }
case_service_setup_error() {
  local name="${service_of[$case_name]}" s1=0
  start_win_host --server http://127.0.0.1:9/ --interval 3600 --db "$win_path\\held.db" --log "$win_path\\console.log"
  wait_for_line "$win_dir/console.log" 'kalvenor-host .* started' 60
  install_service "$name" --server http://127.0.0.1:9/ --db "$win_path\\held.db" --log "$win_path\\svc-bad.log" || s1=$?
  [ "$s1" = 0 ] || fail "install: exit $s1: $(cat "$case_dir/install.out")"
  net_timed start "$name"
  poll 10 stopped_after_its_run "$name" ||
    fail "not stopped after its run 10 s after net start (exit $net_status): $(service_codes "$name")"
  ctrl_c_host
  if [ "$(svc_field "$name" SERVICE_EXIT_CODE)" = 2 ] && [ "$(svc_field "$name" WIN32_EXIT_CODE)" = 1066 ] &&
    [ "$(wc -l <"$win_dir/svc-bad.log")" = 1 ] &&
    grep -q "kalvenor-host: the database C:\\\\data\\\\$case_name\\\\held.db is in use: .*only one host may poll into one database" "$win_dir/svc-bad.log"; then
    pass "stopped with ERROR_SERVICE_SPECIFIC_ERROR (1066), service exit code 2; its log: $(tr -d '\r' <"$win_dir/svc-bad.log")"
  fi
  fail "net start $net_status, $(service_codes "$name"); its log: $(ending_of "$win_dir/svc-bad.log")"
}

# Any letters: the program and the data in C:\Obračun podaci, a password
# file there, and a service named "Obračun AOC" (a space and a č): it is
# installed, started, polls and stores, is stopped and removed. The start
# line names the module beside the program as it is, so the service ran
# the program from that folder. Wine's sc stops its output at a letter
# outside ASCII (docs/windows.md): the service's states are seen in its log,
# and its removal by a second --remove-service finding none.
remove_service() { run_windows "$1" --remove-service "$2" >/dev/null 2>&1 || true; }
case_service_unicode() {
  local name='Obračun AOC' folder="$WINEPREFIX/drive_c/Obračun podaci" data='C:\Obračun podaci' s1=0 s2 want program
  rm -rf "$folder"
  mkdir -p "$folder"
  cp -r "$WINEPREFIX/drive_c/kalvenor-host" "$folder/"
  program="$data\\kalvenor-host\\kalvenor-host.exe"
  printf 'tajna-20\n' >"$case_dir/password"
  chmod 600 "$case_dir/password"
  cp "$case_dir/password" "$folder/lozinka.txt"
  start_sim --calls 30 --seed 31 --user ana --password-file "$case_dir/password"
  run_windows "$program" --install-service "$name" --server "$sim_url" --path /calls --user ana \
    --password-file "$data\\lozinka.txt" --interval 1 --db "$data\\pozivi.db" --calls "$data\\pozivi.csv" \
    --log "$data\\pozivi.log" >"$case_dir/install.out" 2>&1 || s1=$?
  at_exit remove_service "$program" "$name"
  [ "$s1" = 0 ] || fail "install: exit $s1: $(cat "$case_dir/install.out")"
  s1=0
  run_bounded 60 wine net start "$name" >"$case_dir/net.out" 2>&1 || s1=$?
  [ "$s1" = 0 ] || fail "net start: exit $s1: $(cat "$case_dir/net.out")"
  wait_for_line "$folder/pozivi.log" 'poll 2 succeeded' 60
  run_bounded 60 wine net stop "$name" >"$case_dir/net.out" 2>&1 || s1=$?
  [ "$s1" = 0 ] || fail "net stop: exit $s1: $(cat "$case_dir/net.out")"
  wait_for_line "$folder/pozivi.log" 'kalvenor-host: stopped by' 10
  want="$(valid_count)"
  stop_sim
  grep -qF 'module C:\Obračun podaci\kalvenor-host\Kalvenor.dll' "$folder/pozivi.log" ||
    fail "the start line does not name the module beside the program: $(grep -a started "$folder/pozivi.log")"
  if [ "$(db_calls "$folder/pozivi.db")" != "$want" ] || [ "$(csv_rows "$folder/pozivi.csv")" != "$want" ] ||
    ! stopped_by_manager "$folder/pozivi.log"; then
    fail "$(db_calls "$folder/pozivi.db") calls stored, $(csv_rows "$folder/pozivi.csv") rows, $want valid: $(ending_of "$folder/pozivi.log" 2)"
  fi
  s1=0 s2=0
  run_windows "$program" --remove-service "$name" >"$case_dir/remove.out" 2>&1 || s1=$?
  run_windows "$program" --remove-service "$name" >"$case_dir/remove-again.out" 2>&1 || s2=$?
  if [ "$s1" = 0 ] && [ "$s2" = 2 ] && grep -q "there is no service $name" "$case_dir/remove-again.out" &&
    [ -f "$folder/pozivi.db" ]; then
    pass "installed from C:\Obračun podaci, started, $want calls stored, stopped by the service manager, removed (the data stays)"
  fi
  fail "remove: exit $s1: $(cat "$case_dir/remove.out")"
}

# Every service the cases above installed is removed, and sc query finds it
# no more; a second removal exits 2.
case_service_remove() {
  needs "${service_cases[@]}"
  local removed=0 owner name s1
  for owner in "${service_cases[@]}"; do
    name="${service_of[$owner]}"
    s1=0
    win --remove-service "$name" >"$case_dir/remove.$name.out" 2>&1 || s1=$?
    if [ "$s1" = 0 ] && ! run_bounded 60 wine sc query "$name" >/dev/null 2>&1; then
      removed=$((removed + 1))
    else
      echo "$name: exit $s1, $(svc_query "$name" | grep STATE): $(cat "$case_dir/remove.$name.out")"
    fi
  done
  name="${service_of[service-install]}"
  s1=0
  win --remove-service "$name" >"$case_dir/remove.out" 2>&1 || s1=$?
  if [ "$removed" = ${#service_cases[@]} ] && [ "$s1" = 2 ] && grep -q "there is no service $name" "$case_dir/remove.out"; then
    pass "$removed removed, sc query finds none; a second removal exits 2"
  fi
  fail "$removed of ${#service_cases[@]} removed; again: exit $s1, $(cat "$case_dir/remove.out")"
}
