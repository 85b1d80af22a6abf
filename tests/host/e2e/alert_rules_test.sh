#!/usr/bin/env bash
# The example alert rules in docs/operations.md, as an operator copies them:
# promtool must accept them, and they must read the metrics the host writes.
set -euo pipefail
doc="$1"
rules="$(mktemp --suffix=.yml)"
trap 'rm -f "$rules"' EXIT
awk '/^```yaml$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$doc" >"$rules"
[ -s "$rules" ] || { echo "FAIL: no yaml block in $doc"; exit 1; }
promtool check rules "$rules"
grep -q 'time() - kalvenor_last_success_time_seconds > 3600' "$rules" ||
  { echo "FAIL: no rule on kalvenor_last_success_time_seconds for an hour"; exit 1; }
