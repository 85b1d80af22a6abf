#!/usr/bin/env bash
# Long random fuzzing, apart from the test command: every libFuzzer target
# at once, side by side on the cores, each for the given minutes with a
# fresh random seed, from its committed corpus plus what earlier runs of
# this script found (build/fuzz-long/corpus/TARGET).
#
#   bash scripts/fuzz.sh --minutes N [--cores C]
#
# C (default: the machine's cores) is shared out among the targets: a
# target with two or more cores runs libFuzzer's fork mode with that many
# workers. What a run finds is kept:
#   - every input that adds coverage stays in build/fuzz-long/corpus/TARGET
#     for the next run; `--keep` merges the ones that add coverage to the
#     committed corpus too (fuzz/corpus/TARGET, libFuzzer's -merge=1), to be
#     reviewed and committed;
#   - a crash, leak, time-out or failed property is copied into the
#     committed corpus as fuzz/corpus/TARGET/finding-<kind>-<sha1>. Stage
#     50-fuzz runs every corpus file before it mutates, so from then on the
#     input is a test: the stage fails on it until the driver (or the
#     target's property, if the property is what is wrong) is fixed. Commit
#     the input with the fix, as a regression case.
# The closing table gives each target's runs, coverage, corpus growth and
# findings. Exit status 1 when anything was found.
. "$(dirname "$0")/lib/stage.sh"
. scripts/lib/fuzz.sh
stage="fuzz"

minutes=""
cores="$(nproc)"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="${2:-}"; shift 2 ;;
    --cores) cores="${2:-}"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 --minutes N [--cores C] [--keep]" >&2; exit 2 ;;
  esac
done
case "$minutes$cores" in *[!0-9]* | "") echo "usage: $0 --minutes N [--cores C] [--keep]" >&2; exit 2 ;; esac
[ "$minutes" -ge 1 ] && [ "$cores" -ge 1 ] || { echo "$0: --minutes and --cores must be 1 or more" >&2; exit 2; }

# A folder of its own: stage 50 may rebuild build/fuzz meanwhile, and fork
# mode starts the binary afresh for every job.
long=build/fuzz-long
fuzz_build "$long/bin" >/dev/null
mkdir -p "$long/corpus" "$long/runs"
run_id="$(date -u +%Y%m%dT%H%M%SZ)"
seconds=$((minutes * 60))
count="${#fuzz_targets[@]}"

fuzz_long() {
  local target="$1" workers="$2"
  local dir="$long/runs/$run_id/$target"
  mkdir -p "$dir/artifacts" "$long/corpus/$target"
  local seeds_committed seeds_kept status=0
  seeds_committed="$(find "fuzz/corpus/$target" -type f | wc -l)"
  seeds_kept="$(find "$long/corpus/$target" -type f | wc -l)"
  local mode=()
  [ "$workers" -ge 2 ] && mode=(-fork="$workers" -ignore_crashes=0)
  # New entries go to the first folder (the kept corpus); the committed one is read only.
  "$long/bin/fuzz/$target" -max_total_time="$seconds" -timeout=60 -report_slow_units=100000 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 "${mode[@]}" -artifact_prefix="$dir/artifacts/" \
      "$long/corpus/$target" "fuzz/corpus/$target" >"$dir/log" 2>&1 || status=$?
  local findings=0 file kind
  for file in "$dir"/artifacts/*; do
    [ -f "$file" ] || continue
    kind="$(basename "$file" | sed 's/-.*//')"
    cp "$file" "fuzz/corpus/$target/finding-$kind-$(sha1sum "$file" | cut -c1-16)"
    findings=$((findings + 1))
  done
  if [ "$keep" = 1 ]; then
    "$long/bin/fuzz/$target" -merge=1 -max_len=4096 "fuzz/corpus/$target" "$long/corpus/$target" \
        >"$dir/merge.log" 2>&1 || true
  fi
  printf '%-22s workers %d  %s (+%d kept before)  findings %d  exit %d\n' "$target" "$workers" \
         "$(fuzz_summary "$dir/log" "$seeds_committed" "$long/corpus/$target")" "$seeds_kept" \
         "$findings" "$status" >"$dir/summary"
  [ "$findings" -eq 0 ] && [ "$status" -eq 0 ]
}

echo "fuzz: $count targets for $minutes min each on $cores cores, logs in $long/runs/$run_id"
pids=()
i=0
for entry in "${fuzz_targets[@]}"; do
  # The cores shared out, the first targets taking what does not divide.
  workers=$((cores / count + (i < cores % count ? 1 : 0)))
  [ "$workers" -ge 1 ] || workers=1
  fuzz_long "${entry%%:*}" "$workers" &
  pids+=($!)
  i=$((i + 1))
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
echo "fuzz: done (corpus N -> M: the committed seeds and the kept corpus after the run)"
cat "$long/runs/$run_id"/*/summary
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FINDINGS (or a failed run): see the logs; new inputs are under fuzz/corpus/*/finding-*"
  exit 1
fi
