# The preamble every stage shares (sourced, not run): strict shell, the
# repository root and the build jobs (both with defaults, so a stage runs
# alone from any folder), and the working folder at the root. Gives:
#   stage                  the stage's name, e.g. "stage 70"
#   stage_cannot_run WHY   the stage cannot do what it exists for here: under
#                          CI=true it fails with WHY; otherwise it is skipped,
#                          says so, and is noted for the closing list of
#                          scripts/test.sh; either way the stage ends
#   note_skip WHAT WHY     notes one skipped part (a test, a stage) for that list
#   ctest_noting_skips ARGS...
#                          ctest with ARGS; every GoogleTest skip (GTEST_SKIP)
#                          is noted with its message, and under CI=true fails
#                          the run
set -euo pipefail
KALVENOR_ROOT="${KALVENOR_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
export KALVENOR_ROOT KALVENOR_JOBS
cd "$KALVENOR_ROOT"
stage_file="$(basename "$0" .sh)"
stage="stage ${stage_file%%-*}"

# scripts/test.sh sets KALVENOR_SKIP_LOG to a file of "WHAT<TAB>WHY" lines.
note_skip() {
  if [ -n "${KALVENOR_SKIP_LOG:-}" ]; then printf '%s\t%s\n' "$1" "$2" >>"$KALVENOR_SKIP_LOG"; fi
}

stage_cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "$stage: FAILED: $* (a stage that cannot run does not pass under CI=true)" >&2
    exit 1
  fi
  echo "$stage: SKIPPED: $*"
  note_skip "$stage" "$*"
  exit 0
}

# The skips are read from ctest's JUnit file (CMake 3.21 and later), which
# holds every test's output: a test that GoogleTest skipped prints
# "[  SKIPPED ]" and, on the line after "Skipped", the reason.
ctest_noting_skips() {
  local junit status=0
  junit="$(mktemp)"
  ctest --output-junit "$junit" "$@" || status=$?
  local skips
  skips="$(awk '
    function unescape(t) {
      gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&quot;/, "\"", t); gsub(/&apos;/, "\047", t)
      gsub(/&amp;/, "\\&", t)
      return t
    }
    /<testcase / {
      match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
      skipped = 0; why = ""; take = 0
    }
    take { if ($0 != "" && why == "") why = unescape($0); take = 0 }
    /: Skipped$/ { take = 1 }
    /^\[  SKIPPED \] [^0-9]/ { skipped = 1 }
    /<\/testcase>/ { if (skipped) printf "%s\t%s\n", name, (why == "" ? "skipped, no reason given" : why) }
  ' "$junit")" || { rm -f "$junit"; echo "$stage: cannot read ctest's JUnit output" >&2; return 1; }
  rm -f "$junit"
  if [ -n "$skips" ]; then
    echo "$stage: skipped tests:"
    printf '%s\n' "$skips" | sed 's/\t/: /; s/^/  /'
    while IFS=$'\t' read -r what why; do note_skip "$stage: $what" "$why"; done <<<"$skips"
    if [ "${CI:-}" = true ]; then
      echo "$stage: FAILED: tests were skipped, and a skip does not pass under CI=true" >&2
      status=1
    fi
  fi
  return "$status"
}
