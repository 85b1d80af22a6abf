#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what
# is missing, then runs each stage under scripts/stages/ in order (native
# build with unit and integration tests, further targets, sanitizers,
# fuzzers, Windows under Wine). Stops at the first failing stage.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

export KALVENOR_ROOT="$root"
export KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"

passed=0
failed=0
for stage in scripts/stages/*.sh; do
  name="$(basename "$stage" .sh)"
  echo "==== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "==== stage $name passed in $((SECONDS - start)) s"
  else
    failed=$((failed + 1))
    echo "==== stage $name FAILED after $((SECONDS - start)) s"
    break
  fi
done
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
