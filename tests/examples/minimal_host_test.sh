#!/usr/bin/env bash
# The minimal host of examples/ polls aoc-sim once, as a host author runs it:
# every call the simulator serves arrives and is printed, and the exit
# status follows the poll (0 when it succeeded, 1 for a wrong password).
#
# Usage: minimal_host_test.sh MINIMAL_HOST MODULE AOC_SIM
set -euo pipefail
host="$1"
module="$2"
sim="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/lib/aoc-sim.sh"

work="$(mktemp -d)"
trap 'aoc_sim_stop; rm -rf "$work"' EXIT
printf 'example-secret\n' >"$work/password"
failed=0
case_failed=0
fail() {
  echo "FAIL: $*"
  failed=1
  case_failed=1
}
# After each case: the host's output, when the case failed.
end_case() {
  [ "$case_failed" = 0 ] || sed 's/^/  | /' "$work/out"
  case_failed=0
}

# poll_once PASSWORD SIM-OPTIONS...: starts aoc-sim with Basic
# authentication, runs the host for one poll with PASSWORD in the
# environment, stops the simulator; the host's output is in $work/out,
# its exit status in $status.
poll_once() {
  local password="$1"
  shift
  aoc_sim_start "$sim" "$work/sim.log" --user aoc --password-file "$work/password" "$@"
  status=0
  KALVENOR_PASSWORD="$password" timeout 30 "$host" --module "$module" --server 127.0.0.1 \
    --port "$(url_port "$sim_url")" --path "/calls?day=1" --user aoc --polls 1 --interval -1 \
    >"$work/out" 2>&1 || status=$?
  aoc_sim_stop
}

# Generated lines, none invalid or dropped: all 25 arrive, one call line each.
poll_once example-secret --calls 25 --invalid-share 0 --dropped-share 0 --seed 3
[ "$status" = 0 ] || fail "a good poll: exit $status, want 0"
[ "$(grep -c '^call: ' "$work/out")" = 25 ] || fail "a good poll: $(grep -c '^call: ' "$work/out") call lines, want 25"
grep -qx 'poll: succeeded' "$work/out" || fail "a good poll: no 'poll: succeeded'"
grep -q '^25 calls in 1 polls; trace: [1-9][0-9]* bytes received, [1-9][0-9]* bytes sent$' "$work/out" ||
  fail "a good poll: no summary of 25 calls in 1 poll with its trace"
end_case

# Known lines: each valid call with every value as the host prints it; the
# dropped line (flag true) and the invalid one (no number) deliver nothing.
fields='5|6|7|8|9|10|11'
tail='14|15|16|17|18|19|20|21'
printf '%s\r\n' \
  "K|1|2|2024-03-05 14:07:09|2024-03-05 14:09:39|$fields|0915550123|21555777|$tail|false|2:30|24|12,50|26" \
  "K|1|2|2024-03-05 15:00:00|2024-03-05 15:01:00|$fields|0915550124|21555778|$tail|true|1:00|24|1,00|26" \
  "K|1|2|2024-03-05 16:00:00|2024-03-05 16:01:00|$fields|0915550125||$tail|false|1:00|24|1,00|26" \
  "K|1|2|2024-03-06 08:00:00|2024-03-06 08:01:05|$fields|014800000|21555779|$tail|false|1:05|24|3,00|26" \
  >"$work/body"
poll_once example-secret --body "$work/body"
want='call: number 21555777 called 0915550123 start 2024-03-05 14:07:09 duration 150 s amount 12.50
call: number 21555779 called 014800000 start 2024-03-06 08:00:00 duration 65 s amount 3.00'
[ "$status" = 0 ] || fail "known lines: exit $status, want 0"
[ "$(grep '^call: ' "$work/out")" = "$want" ] || {
  fail "known lines: the call lines differ"
  diff <(printf '%s\n' "$want") <(grep '^call: ' "$work/out") | sed 's/^/  /' || true
}
end_case

# A wrong password: the simulator answers 401, the poll fails, nothing arrives.
poll_once wrong-secret --calls 5
[ "$status" = 1 ] || fail "a wrong password: exit $status, want 1"
grep -qx 'poll: failed' "$work/out" || fail "a wrong password: no 'poll: failed'"
! grep -q '^call: ' "$work/out" || fail "a wrong password: calls arrived"
end_case

# The password is never an argument: the host refuses one.
status=0
"$host" --module "$module" --server 127.0.0.1 --password example-secret >"$work/out" 2>&1 || status=$?
[ "$status" = 2 ] || fail "--password on the command line: exit $status, want 2"
end_case

[ "$failed" = 0 ] && echo "minimal host: all checks passed"
exit "$failed"
