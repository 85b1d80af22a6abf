#!/usr/bin/env bash
# Measures the driver: builds the module and the benchmarks with the normal
# build type (RelWithDebInfo, the same flags as every other build), then
#  1. runs the hot-path benchmarks (Google Benchmark) pinned to one core:
#     ParseCallLine per line, fnWriteFunc per MiB, DescribeCall, the trace
#     forwarding per MiB and the polling loop per pass;
#  2. runs kalvenor-e2e-bench, built for x86-64 and for i386 (the word size
#     that ships to Windows), one after the other in the same run: whole
#     polls through the built Kalvenor.so of each word size
#     against a local server for bodies of 10,000, 1,000,000 and 10,000,000
#     lines, each timed beside `curl -s -o /dev/null URL` and
#     `curl -s URL | awk -F'|' '{n++} END {print n}'` on the same body in the
#     same run, the peak memory of a 1 MiB against a 1 GiB body, and the cost
#     of one 16 MiB against one 64 MiB line; it ends with the goals and
#     whether each is met.
#
# Usage: scripts/bench.sh [--quick]
#   --quick  smaller bodies and shorter benchmark runs, for a check in a minute
# Environment: KALVENOR_BENCH_BUILD (build folder, default build/bench; the
#   i386 build goes to the same name with -i386),
#   KALVENOR_BENCH_CORE (client core, default 2), KALVENOR_BENCH_SERVER_CORE
#   (server core, default 3), KALVENOR_JOBS (build jobs), KALVENOR_WERROR
#   (ON: warnings are errors, as in the test stages; default OFF).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALVENOR_BENCH_BUILD:-$root/build/bench}"
build_i386="$build-i386"
core="${KALVENOR_BENCH_CORE:-2}"
server_core="${KALVENOR_BENCH_SERVER_CORE:-3}"
jobs="${KALVENOR_JOBS:-$(nproc)}"
# KALVENOR_WERROR=ON takes the -strict presets (warnings as errors).
strict=""
if [ "${KALVENOR_WERROR:-OFF}" = ON ]; then strict=-strict; fi

quick=()
min_time=()
case "${1:-}" in
  --quick) quick=(--quick); min_time=(--benchmark_min_time=0.1) ;;
  "") ;;
  *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

# Only the module and the benchmarks: the tests and tools are not needed here.
(cd "$root" && cmake --preset "bench$strict" -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs" --target Kalvenor kalvenor-bench-host kalvenor-hot-paths-bench kalvenor-e2e-bench >/dev/null
# The same for i386; Debian has no i386 Google Benchmark, so only the whole polls.
(cd "$root" && cmake --preset "bench-i386$strict" -B "$build_i386" >/dev/null)
cmake --build "$build_i386" -j "$jobs" --target Kalvenor kalvenor-bench-host kalvenor-e2e-bench >/dev/null

echo "machine: $(nproc) cores, $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
pin=()
if command -v taskset >/dev/null && [ "$core" -lt "$(nproc)" ]; then
  pin=(taskset -c "$core")
  echo "hot paths pinned to core $core"
fi

echo "==== hot paths"
"${pin[@]}" "$build/bin/kalvenor-hot-paths-bench" "${min_time[@]}"

echo "==== whole polls, x86-64"
"$build/bin/kalvenor-e2e-bench" --client-core "$core" --server-core "$server_core" "${quick[@]}"
echo "==== whole polls, i386"
"$build_i386/bin/kalvenor-e2e-bench" --client-core "$core" --server-core "$server_core" "${quick[@]}"
