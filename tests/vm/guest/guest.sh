#!/bin/bash
# Runs inside the test machine (started by kalvenor-vm-boot, its output on
# the serial line the runner reads). /payload/plan names this boot's steps,
# one a line:
#   powercut NAME CSV N   a host with --db (and --calls when CSV is "csv")
#                         on the data disk against a simulator of N calls
#                         in the machine, its log on the serial line; the
#                         runner cuts the power, so this never ends
#   verify NAME           what the cut left of NAME: RESULT lines for the
#                         runner to hold against the summary it saw
#   recover NAME N        the host once more on NAME's files, then the
#                         CSV's rows against the database's
#   systemd               the service checks (systemd-checks.sh)
# Lines to the runner: "VM-READY", "LOG <host log line>", "RESULT NAME KEY
# VALUE", "CHECK ok|FAIL NAME[: why]", "VM-NOTE text", "VM-END STATUS".
set -uo pipefail
payload=/payload
bin=/opt/kalvenor-test
data=/data
sim_port=8080

echo "VM-READY $(uname -r)"
# The programs run from the machine's own disk, not from the share.
mkdir -p "$bin"
cp "$payload"/bin/* "$bin"/
mkdir -p "$data"
if ! mountpoint -q "$data"; then
  mount -t ext4 /dev/vdb "$data" || { echo "VM-END 3 cannot mount the data disk"; exit 1; }
fi

# Starts aoc-sim in the background on the fixed port, with its own options
# ($@); waits for its URL line (10 s at most).
sim_start() {
  local url_file
  url_file="$(mktemp)"
  "$bin/aoc-sim" --port "$sim_port" "$@" >"$url_file" 2>/dev/null &
  sim_pid=$!
  local i
  for i in $(seq 200); do
    [ -s "$url_file" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$url_file" ] || { echo "VM-NOTE aoc-sim did not start"; return 1; }
  rm -f "$url_file"
}
sim_stop() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }

step_powercut() {
  local name="$1" csv="$2" calls="$3" dir="$data/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  sync
  sim_start --calls "$calls" --seed 3 || return 1
  local args=(--server "http://127.0.0.1:$sim_port" --path /calls --interval 2 --db "$dir/calls.db")
  [ "$csv" = csv ] && args+=(--calls "$dir/calls.csv")
  echo "VM-NOTE host starts on $name"
  # The log goes straight to the serial line, so that the runner sees the
  # summary as soon as the host wrote it.
  "$bin/kalvenor-host" "${args[@]}" 2>&1 | sed -u 's/^/LOG /'
  echo "VM-NOTE the host ended before the power was cut"
  return 1
}

step_verify() {
  local name="$1" dir="$data/$1"
  [ -f "$dir/calls.db" ] || { echo "RESULT $name db missing"; return 0; }
  if [ -e "$dir/calls.db-journal" ]; then echo "RESULT $name journal $(stat -c %s "$dir/calls.db-journal") bytes"; else echo "RESULT $name journal none"; fi
  # sqlite3 rolls a hot journal back on its first read, as the host would.
  echo "RESULT $name integrity $(sqlite3 "$dir/calls.db" 'PRAGMA integrity_check' 2>&1 | tr '\n' ' ' | sed 's/ $//')"
  echo "RESULT $name count $(sqlite3 "$dir/calls.db" 'SELECT count(*) FROM calls' 2>&1)"
  if [ -f "$dir/calls.csv" ]; then
    echo "RESULT $name csv_rows $(csv_rows "$dir/calls.csv")"
  fi
}

# The CSV's records below its header, read as RFC 4180 by sqlite3's import.
csv_rows() {
  sqlite3 :memory: ".import --csv '$1' t" 'SELECT count(*) FROM t' 2>&1
}

step_recover() {
  local name="$1" calls="$2" dir="$data/$1"
  sim_start --calls "$calls" --seed 3 || return 1
  local args=(--server "http://127.0.0.1:$sim_port" --path /calls --interval 0 --once --db "$dir/calls.db")
  [ -f "$dir/calls.csv" ] && args+=(--calls "$dir/calls.csv")
  "$bin/kalvenor-host" "${args[@]}" 2>&1 | sed -u 's/^/LOG /'
  echo "RESULT $name recover_status ${PIPESTATUS[0]}"
  sim_stop
  echo "RESULT $name recover_integrity $(sqlite3 "$dir/calls.db" 'PRAGMA integrity_check' 2>&1 | tr '\n' ' ' | sed 's/ $//')"
  echo "RESULT $name recover_count $(sqlite3 "$dir/calls.db" 'SELECT count(*) FROM calls' 2>&1)"
  [ -f "$dir/calls.csv" ] && echo "RESULT $name recover_csv_rows $(csv_rows "$dir/calls.csv")"
  return 0
}

status=0
while read -r step args; do
  [ -n "$step" ] || continue
  echo "VM-STEP $step $args"
  case "$step" in
    powercut) step_powercut $args || status=1 ;;
    verify) step_verify $args || status=1 ;;
    recover) step_recover $args || status=1 ;;
    systemd) bash "$payload/systemd-checks.sh" "$bin" || status=1 ;;
    *) echo "VM-NOTE unknown step $step"; status=1 ;;
  esac
done <"$payload/plan"
sync
echo "VM-END $status"
poweroff -f
