#!/usr/bin/env bash
# The benchmarks, built with warnings as errors and run once in their quick
# mode, so that they cannot rot: a benchmark whose poll fails or loses calls
# fails the stage. The figures are printed, not judged here (this machine is
# shared while the tests run); scripts/bench.sh without --quick measures.
set -euo pipefail
# Runnable alone: the repository root and the build jobs have defaults.
KALVENOR_ROOT="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
KALVENOR_JOBS="${KALVENOR_JOBS:-$(nproc)}"
export KALVENOR_JOBS
cd "$KALVENOR_ROOT"

KALVENOR_WERROR=ON KALVENOR_BENCH_BUILD="$KALVENOR_ROOT/build/bench" bash scripts/bench.sh --quick
# The host's stores: one poll into SQLite and one into PostgreSQL.
KALVENOR_WERROR=ON KALVENOR_BENCH_BUILD="$KALVENOR_ROOT/build/bench-store" bash scripts/bench-store.sh --quick
