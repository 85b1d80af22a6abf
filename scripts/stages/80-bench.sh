#!/usr/bin/env bash
# The benchmarks, built with warnings as errors and run once in their quick
# mode, so that they cannot rot: a benchmark whose poll fails or loses calls
# fails the stage. The figures are printed, not judged here (this machine is
# shared while the tests run); scripts/bench.sh without --quick measures.
. "$(dirname "$0")/../lib/stage.sh"

KALVENOR_WERROR=ON KALVENOR_BENCH_BUILD="$KALVENOR_ROOT/build/bench" bash scripts/bench.sh --quick
# The host's stores: one poll into SQLite and one into PostgreSQL.
KALVENOR_WERROR=ON KALVENOR_BENCH_BUILD="$KALVENOR_ROOT/build/bench-store" bash scripts/bench-store.sh --quick
