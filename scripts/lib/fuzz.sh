# Shared by the fuzz stage and scripts/fuzz.sh (sourced, not run). Gives:
#   fuzz_targets           the libFuzzer targets, with the runs each makes in
#                          the stage (five to twenty seconds each on a free core)
#   fuzz_build DIR         configures preset fuzz into DIR (warnings as
#                          errors) and builds every target into DIR/fuzz/
#   fuzz_summary LOG SEEDS CORPUS
#                          one line: runs, coverage, corpus growth
# It sets the sanitizers' options: any report aborts, leaks included.

# target:runs. The runs differ because a run's cost does: header_mask cuts
# every text into one-byte blocks, error_text is one table look-up,
# password_file writes and reads a file. The driver's targets first, then
# the host's.
fuzz_targets=(
  call_line_fuzzer:300000
  write_func_fuzzer:80000
  header_mask_fuzzer:40000
  request_url_fuzzer:300000
  error_text_fuzzer:100000
  http_status_fuzzer:300000
  csv_record_ends_fuzzer:1000000
  metrics_file_fuzzer:120000
  password_file_fuzzer:60000
)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

fuzz_build() {
  local dir="$1" names=() entry
  for entry in "${fuzz_targets[@]}"; do names+=("${entry%%:*}"); done
  cmake --preset fuzz-strict -B "$dir" >/dev/null
  cmake --build "$dir" -j "$KALVENOR_JOBS" --target "${names[@]}"
}

fuzz_summary() {
  local log="$1" seeds="$2" corpus="$3" runs cov
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  printf '%10s runs  coverage %5s edges  corpus %d -> %d' "${runs:-?}" "${cov:-?}" "$seeds" \
         "$(find "$corpus" -type f | wc -l)"
}
