#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from a copy of its seed corpus
# (so that new entries stay out of the repository) with a fixed seed and a
# fixed number of runs: the same commit gives the same runs, the same
# inputs and the same answer every time (the corpus digest printed for each
# target shows it). Every corpus file is run first, so a committed crash
# input fails the stage until it is fixed. Any crash, sanitizer report, leak, time-out or failed property
# fails the stage. Long random fuzzing is scripts/fuzz.sh.
. "$(dirname "$0")/../lib/stage.sh"
. scripts/lib/fuzz.sh

seed=1
fuzz_build build/fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The runs repeat exactly only when nothing in them depends on where the
# process lies in memory: libFuzzer learns from the operands of comparisons,
# pointers among them. So each target runs without address randomisation
# (setarch -R), from a copy of its own in the work folder under a short
# name, with a fixed environment: the stack and the heap then lie at the
# same addresses whatever the user's environment; and the fuzz preset maps
# the source folder out of the file names compiled in (-ffile-prefix-map),
# so a clone at any path builds the same program, laid out the same.
if ! setarch -R true 2>/dev/null; then
  stage_cannot_run "setarch -R (a process without address randomisation) is refused here, so the fuzz runs would not repeat"
fi

fuzz_one() {
  local target="$1" runs="$2" dir="$work/$1"
  mkdir -p "$dir/artifacts"
  cp -r "fuzz/corpus/$target" "$dir/corpus"
  cp "build/fuzz/fuzz/$target" "$dir/fuzzer"
  local seeds status=0
  seeds="$(find "$dir/corpus" -type f | wc -l)"
  # -timeout is far above any run's time: it catches a hang, not a slow
  # machine. -reload=0: the corpus folder is not read again every second.
  (cd "$dir" && env -i PATH=/usr/bin:/bin ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
      setarch -R ./fuzzer -seed="$seed" -runs="$runs" -reload=0 -max_len=4096 -timeout=60 \
      -report_slow_units=100000 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=artifacts/ \
      corpus) >"$dir/log" 2>&1 || status=$?
  printf '%-22s %s  corpus digest %s\n' "$target" "$(fuzz_summary "$dir/log" "$seeds" "$dir/corpus")" \
         "$(ls "$dir/corpus" | sort | md5sum | cut -c1-12)"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ]; then
    echo "FUZZ FINDING in $target (exit $status):"
    grep -E 'ERROR|SUMMARY|property failed|runtime error' "$dir/log" | head -20 || true
    ls -l "$dir/artifacts"
    tail -40 "$dir/log"
    return 1
  fi
}

# As many targets at once as there are jobs; every one is waited for. The
# order of the lines may vary, their content does not.
failed=0
pids=()
for entry in "${fuzz_targets[@]}"; do
  fuzz_one "${entry%%:*}" "${entry##*:}" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$KALVENOR_JOBS" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
[ "$failed" -eq 0 ]
