#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what
# is missing, then runs each stage under scripts/stages/ in order (native
# build with unit and integration tests, further targets, sanitizers,
# fuzzers, Windows under Wine). Stops at the first failing stage, and ends
# with each stage's time and one list of everything that was skipped, and
# why (whole stages, and GoogleTest skips). Under CI=true nothing may be
# skipped: a stage that cannot run what it exists for fails instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

export KALVENOR_ROOT="$root"
export KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
KALVENOR_SKIP_LOG="$(mktemp)"
export KALVENOR_SKIP_LOG
trap 'rm -f "$KALVENOR_SKIP_LOG"' EXIT

passed=0
skipped=0
failed=0
times=()
for stage in scripts/stages/*.sh; do
  name="$(basename "$stage" .sh)"
  echo "==== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    # A stage that could not run notes itself as "stage NN<TAB>why".
    if grep -q "^stage ${name%%-*}"$'\t' "$KALVENOR_SKIP_LOG"; then
      skipped=$((skipped + 1))
      echo "==== stage $name SKIPPED (it could not run here; see the list at the end)"
      times+=("$(printf '%-20s %5d s  skipped' "$name" $((SECONDS - start)))")
    else
      passed=$((passed + 1))
      echo "==== stage $name passed in $((SECONDS - start)) s"
      times+=("$(printf '%-20s %5d s' "$name" $((SECONDS - start)))")
    fi
  else
    failed=$((failed + 1))
    echo "==== stage $name FAILED after $((SECONDS - start)) s"
    times+=("$(printf '%-20s %5d s  FAILED' "$name" $((SECONDS - start)))")
    break
  fi
done
echo "==== times"
printf '  %s\n' "${times[@]}"
if [ -s "$KALVENOR_SKIP_LOG" ]; then
  echo "==== skipped ($(wc -l <"$KALVENOR_SKIP_LOG")):"
  sed 's/\t/: /; s/^/  /' "$KALVENOR_SKIP_LOG"
else
  echo "==== skipped: nothing"
fi
echo "stages: $passed passed, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ]
