#!/usr/bin/env bash
# The machine tests: the SQLite store's durability through a power cut, and
# the service under a real systemd. Three boots of one machine:
#   1. a host with --db polls; the power is cut as soon as the serial line
#      carries the poll's summary
#   2. what that cut left is read (sqlite3), then the same with --db and
#      --calls, cut the same way
#   3. what the second cut left is read, then the service checks
#      (guest/systemd-checks.sh)
# After each cut: PRAGMA integrity_check is ok, the database holds every
# call the summary counted as new, and the CSV as many rows as the database;
# after the second, the host's next run starts and leaves the CSV and the
# database alike.
# Needs build/native/bin (kalvenor-host, aoc-sim, Kalvenor.so) and
# `cmake --install` of build/native; installs the Debian package instead
# when build/debian/*.deb exist. Exit status 0 when every check passed.
# --power-cut-only: the two cuts alone (the third boot reads the second cut
# and ends), to repeat the power cut quickly.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/vm.sh"
cd "$vm_root"
work="${KALVENOR_VM_WORK:-$vm_root/build/vm/run}"
calls=400
parts=all
[ "${1:-}" = --power-cut-only ] && parts=power-cut
bin="${KALVENOR_VM_BIN:-build/native/bin}"

vm_prepare "$work" "$bin"
# The host's package and the driver's it depends on; the version below them
# (package-debian.sh --prev) too when it is there, for the upgrade.
if compgen -G "build/debian/kalvenor-host_*.deb" >/dev/null; then
  mkdir -p "$work/payload/debs"
  cp build/debian/kalvenor-host_*.deb build/debian/kalvenor-driver_*.deb "$work/payload/debs/"
  if compgen -G "build/debian/prev/kalvenor-host_*.deb" >/dev/null; then
    mkdir -p "$work/payload/debs/prev"
    cp build/debian/prev/kalvenor-host_*.deb build/debian/prev/kalvenor-driver_*.deb "$work/payload/debs/prev/"
  fi
  echo "vm: the service checks install the Debian package: $(cd "$work/payload/debs" && echo *.deb)"
else
  DESTDIR="$work/payload/stage" cmake --install build/native >/dev/null
  echo "vm: no build/debian/*.deb: the service checks install the cmake --install tree of build/native"
fi

failures=0
failed() { echo "vm: FAIL: $*"; failures=$((failures + 1)); }

# Waits for the summary of the host's first poll, cuts the power at once and
# keeps the count of new calls it acknowledged in ack_NAME.
cut_after_summary() {
  local name="$1"
  vm_wait "^VM-NOTE host starts on $name" 120 || return 1
  vm_wait '^LOG .*kalvenor-host: poll 1 (succeeded|failed|stopped)' 300 || return 1
  vm_cut
  echo "vm: $name: power cut after: ${vm_line#LOG }"
  [[ "$vm_line" =~ poll\ 1\ succeeded:.*\ ([0-9]+)\ new, ]] || { failed "$name: the first poll did not succeed"; return 1; }
  printf -v "ack_$name" '%s' "${BASH_REMATCH[1]}"
}

# What the cut left against what the summary acknowledged.
judge_cut() {
  local name="$1" with_csv="$2" ack_var="ack_$1"
  local ack="${!ack_var:-}" integrity count csv_rows journal
  journal="$(vm_result "$name" journal)"
  integrity="$(vm_result "$name" integrity)"
  count="$(vm_result "$name" count)"
  echo "vm: $name: after the cut: rollback journal left behind: ${journal:-?}, integrity ${integrity:-?}, $count calls stored, $ack acknowledged"
  [ "$integrity" = ok ] || failed "$name: PRAGMA integrity_check says: ${integrity:-nothing}"
  [ "$count" = "$ack" ] ||
    failed "$name: the summary before the cut counted $ack calls as new, the database holds ${count:-none} after it"
  if [ "$with_csv" = csv ]; then
    csv_rows="$(vm_result "$name" csv_rows)"
    echo "vm: $name: the CSV holds $csv_rows rows"
    [ "$csv_rows" = "$count" ] || failed "$name: the CSV holds ${csv_rows:-no} rows, the database $count calls"
  fi
}

# The host's next run on what the cut left: it starts, polls, and leaves the
# CSV with as many rows as the database holds calls.
judge_recovery() {
  local name="$1" status count csv_rows
  status="$(vm_result "$name" recover_status)"
  count="$(vm_result "$name" recover_count)"
  csv_rows="$(vm_result "$name" recover_csv_rows)"
  echo "vm: $name: the next run: exit status ${status:-?}, $count calls stored, $csv_rows CSV rows"
  [ "$status" = 0 ] || failed "$name: the host's run after the cut ended with exit status ${status:-unknown}: $(
    tr -d '\r' <"$vm_lines" | sed -n '/^VM-STEP recover/,/^RESULT/p' | grep '^LOG' | tail -n 1)"
  [ "$(vm_result "$name" recover_integrity)" = ok ] || failed "$name: after the next run: integrity $(vm_result "$name" recover_integrity)"
  [ -n "$count" ] && [ "$csv_rows" = "$count" ] ||
    failed "$name: after the next run the CSV holds ${csv_rows:-no} rows, the database ${count:-no} calls"
}

# The service checks' lines against the list of checks that must report.
judge_systemd() {
  local name line checks=(install ready-and-status calls-stored reload watchdog stop security upgrade
    empty-setting full-disk remove purge)
  for name in "${checks[@]}"; do
    line="$(tr -d '\r' <"$vm_lines" | grep -E "^CHECK [a-zA-Z]+ $name(:|$)" | head -n 1)"
    case "$line" in
      "CHECK ok "*) echo "vm: systemd: ok ${line#CHECK ok }" ;;
      "CHECK skip "*)
        echo "vm: systemd: skipped ${line#CHECK skip }"
        if [ "${CI:-}" = true ]; then failed "systemd: $name was skipped, and nothing may be skipped under CI=true"; fi
        if declare -F note_skip >/dev/null; then note_skip "vm: systemd: $name" "${line#*: }"; fi
        ;;
      "CHECK FAIL "*) failed "systemd: ${line#CHECK FAIL }" ;;
      *) failed "systemd: the check $name did not report" ;;
    esac
  done
}

vm_boot cut-db "powercut db no $calls" && cut_after_summary db || failed "db: no power cut after a summary"
vm_cut
vm_boot cut-csv "verify db" "powercut csv csv $calls" && cut_after_summary csv || failed "csv: no power cut after a summary"
vm_cut
judge_cut db no
third=("verify csv" "recover csv $calls")
[ "$parts" = all ] && third+=(systemd)
if vm_boot systemd "${third[@]}"; then
  vm_end "${KALVENOR_VM_SYSTEMD_SECONDS:-1500}" || failed "systemd: the checks did not end"
fi
vm_cut
judge_cut csv csv
judge_recovery csv
[ "$parts" = all ] && judge_systemd

if [ "$failures" -gt 0 ]; then
  echo "vm: $failures failures (the machine's logs: $work)"
  exit 1
fi
echo "vm: all passed"
