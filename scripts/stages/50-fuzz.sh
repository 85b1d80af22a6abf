#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a copy of
# its seed corpus, so that new corpus entries stay out of the repository.
# Any crash, sanitizer report, leak, time-out or failed property fails the
# stage. KALVENOR_FUZZ_SECONDS sets the time of each target (default 12).
set -euo pipefail
# Runnable alone: the repository root and the build jobs have defaults.
KALVENOR_ROOT="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
cd "$KALVENOR_ROOT"

targets=(call_line_fuzzer write_func_fuzzer header_mask_fuzzer request_url_fuzzer error_text_fuzzer)
seconds="${KALVENOR_FUZZ_SECONDS:-12}"

cmake --preset fuzz -DKALVENOR_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$KALVENOR_JOBS" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

fuzz_one() {
  local target="$1"
  mkdir -p "$work/$target/artifacts"
  cp -r "fuzz/corpus/$target" "$work/$target/corpus"
  local seeds
  seeds="$(find "$work/$target/corpus" -type f | wc -l)"
  local status=0
  (cd "$work/$target" && "$KALVENOR_ROOT/build/fuzz/fuzz/$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      corpus) >"$work/$target/log" 2>&1 || status=$?
  local runs cov corpus
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target/log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -1 | grep -o '[0-9]*$' || true)"
  corpus="$(find "$work/$target/corpus" -type f | wc -l)"
  printf '%-20s %10s runs  coverage %5s edges  corpus %d -> %d\n' \
         "$target" "${runs:-?}" "${cov:-?}" "$seeds" "$corpus"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    echo "FUZZ FINDING in $target (exit $status):"
    grep -E 'ERROR|SUMMARY|property failed|runtime error' "$work/$target/log" | head -20 || true
    ls -l "$work/$target/artifacts"
    tail -40 "$work/$target/log"
    return 1
  fi
}

# As many targets at once as there are jobs; every one is waited for.
failed=0
running=0
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$KALVENOR_JOBS" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
[ "$failed" -eq 0 ]
