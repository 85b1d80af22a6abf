#!/usr/bin/env bash
# Power cuts at random moments, for the long tests (not a stage): COUNT
# times (default 10) a host with --db (and --calls every other time) starts
# a poll of CALLS lines (default 4000) in the machine, and the power is cut
# a random time after the host started, up to SPAN seconds (default 12: the
# first poll starts about 3 s after the host, and its 4000 lines, each
# logged on the serial line, take about 6 s: the cuts fall before, during
# and after it). The next boot reads what the cut left, runs the host once
# more (which cuts the CSV back to its mark and writes what it lacks) and
# starts the next cut. Each cut must leave
#   - a database that passes PRAGMA integrity_check,
#   - the poll whole or not at all: no calls, or all of them (as many as
#     the database holds after the run that follows),
#   - every call counted as new by a summary seen before the cut,
#   - after the next run, as many CSV rows as calls in the database (with
#     the CSV).
# Usage: tests/vm/power-cuts.sh [COUNT [CALLS [SPAN]]]; prints one line a
# cut and exits 1 when any cut broke a rule.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/vm.sh"
cd "$vm_root"
count="${1:-10}"
calls="${2:-4000}"
span="${3:-12}"
bin="${KALVENOR_VM_BIN:-build/native/bin}"
work="$vm_root/build/vm/power-cuts"

vm_prepare "$work" "$bin"

failures=0
declare -A acked delay
judge() {
  local name="$1" integrity stored after csv_after verdict=ok
  integrity="$(vm_result "$name" integrity)"
  stored="$(vm_result "$name" count)"
  after="$(vm_result "$name" recover_count)"
  csv_after="$(vm_result "$name" recover_csv_rows)"
  [ "$integrity" = ok ] || verdict="FAIL: integrity ${integrity:-unknown}"
  if [ -n "${acked[$name]}" ] && [ "$stored" != "${acked[$name]}" ]; then
    verdict="FAIL: ${acked[$name]} acknowledged, $stored stored"
  elif [ "$stored" != 0 ] && [ "$stored" != "$after" ]; then
    verdict="FAIL: $stored stored, neither none nor the whole poll ($after)"
  elif [ "$(vm_result "$name" recover_integrity)" != ok ] || { [ -n "$csv_after" ] && [ "$csv_after" != "$after" ]; }; then
    verdict="FAIL: after the next run: $after calls, $csv_after CSV rows"
  fi
  printf 'cut %-4s after %5s s: acknowledged %-6s stored %-6s journal left %-7s next run %s calls, %s CSV rows: %s\n' \
    "$name" "${delay[$name]}" "${acked[$name]:-none}" "$stored" "$(vm_result "$name" journal)" "$after" "${csv_after:--}" "$verdict"
  [ "$verdict" = ok ] || failures=$((failures + 1))
}

previous=""
for i in $(seq "$count"); do
  name="c$i"
  plan=()
  [ -n "$previous" ] && plan+=("verify $previous" "recover $previous $calls")
  # Every other cut without the CSV: its sync at the end of a poll would
  # make up for a store whose commit does not reach the disk by itself.
  if [ $((i % 2)) -eq 1 ]; then plan+=("powercut $name csv $calls"); else plan+=("powercut $name no $calls"); fi
  vm_boot "$name" "${plan[@]}" >/dev/null
  vm_wait "^VM-NOTE host starts on $name" 300
  delay[$name]="$(awk -v s="$RANDOM" -v span="$span" 'BEGIN { srand(s); printf "%.2f", rand() * span }')"
  # The random moment of the cut is what this script is for: not a wait.
  sleep "${delay[$name]}"
  vm_cut
  # The summaries of this cut's host: those after its start.
  acked[$name]="$(tr -d '\r' <"$vm_lines" | sed -n "/^VM-NOTE host starts on $name\$/,\$p" |
    sed -nE 's/^LOG .*poll [0-9]+ succeeded:.* ([0-9]+) new,.*/\1/p' |
    awk '{ s += $1 } END { if (NR) print s }')"
  [ -n "$previous" ] && judge "$previous"
  previous="$name"
done
vm_boot last "verify $previous" "recover $previous $calls" >/dev/null
vm_end 600
judge "$previous"
echo "power cuts: $count cuts, $failures broke a rule"
[ "$failures" -eq 0 ]
