#!/usr/bin/env bash
# Measures how fast kalvenor-host stores the calls of one large poll: the
# AOC simulator serves N valid lines, the host polls it once into a new
# SQLite file and once into a new PostgreSQL database (a server of its own,
# started with initdb and pg_ctl in a temporary folder, on a Unix socket,
# default durability settings), and the whole poll is timed from the host's
# poll summary. Beside them, in the same run, psql's \copy of the same rows
# (the CSV of the poll without a store) into a table of the same columns:
# the rate a bulk load reaches on that server. Prints calls stored per
# second for each; fails when a poll fails or does not store every call once.
#
# Usage: scripts/bench-store.sh [--quick | --calls N]   (--quick: 20,000 lines; default 1,000,000)
# Environment: KALVENOR_BENCH_BUILD (build folder, default build/bench-store),
#   KALVENOR_JOBS (build jobs), KALVENOR_WERROR (ON: warnings are errors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALVENOR_BENCH_BUILD:-$root/build/bench-store}"
jobs="${KALVENOR_JOBS:-$(nproc)}"
calls=1000000
case "${1:-}" in
  --quick) calls=20000 ;;
  --calls) calls="${2:?--calls needs a number}" ;;
  "") ;;
  *) echo "usage: scripts/bench-store.sh [--quick | --calls N]" >&2; exit 2 ;;
esac

(cd "$root" && cmake --preset tools -B "$build" -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_WERROR="${KALVENOR_WERROR:-OFF}" >/dev/null)
cmake --build "$build" -j "$jobs" --target Kalvenor kalvenor-host aoc-sim >/dev/null

pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
  echo "bench-store: no PostgreSQL server binaries (Debian: postgresql-15)" >&2
  exit 1
fi
work="$(mktemp -d /tmp/kalvenor-bench-store-XXXXXX)"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  user=kalvenor-pg
  id -u "$user" >/dev/null 2>&1 || user=nobody
  chown "$user" "$work"
  as_pg=(runuser -u "$user" --)
fi
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  "${as_pg[@]}" env -C "$work" "$pg_bin/pg_ctl" stop -m immediate -D "$work/data" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"${as_pg[@]}" env -C "$work" "$pg_bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C >/dev/null
"${as_pg[@]}" env -C "$work" "$pg_bin/pg_ctl" start -w -D "$work/data" -l "$work/server.log" \
  -o "-k $work -c listen_addresses=''" >/dev/null

"$build/bin/aoc-sim" --port 0 --calls "$calls" --invalid-share 0 --dropped-share 0 >"$work/sim.out" 2>&1 &
sim_pid=$!
# The simulator prints its URL once the lines are made (a minute for millions).
for _ in $(seq 1200); do grep -q "://" "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
url="$(head -n 1 "$work/sim.out")"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "one poll of $calls valid lines, stored in batches of up to 5,000 calls, one transaction each"
# "none" is the same poll without a store: the part of the time that the
# transfer, the driver and the host's log take; its CSV is what \copy loads.
for store in none sqlite postgresql; do
  db=()
  stored=", $calls new, 0 already stored"
  case "$store" in
    none) stored=""; db=(--calls "$work/calls.csv") ;;
    sqlite) db=(--db "$work/calls.db") ;;
    postgresql) db=(--db "host=$work user=postgres dbname=postgres") ;;
  esac
  log="$work/$store.log"
  "$build/bin/kalvenor-host" --server "$url" --once --interval 0 --log "$log" "${db[@]}"
  summary="$(grep 'kalvenor-host: poll 1 ' "$log")"
  case "$summary" in
    *"poll 1 succeeded: $calls lines received, $calls calls delivered, 0 invalid, 0 dropped$stored, "*) ;;
    *) echo "bench-store: the $store poll did not store every call: $summary" >&2; exit 1 ;;
  esac
  seconds="$(sed -n 's/.* dropped[^;]*, \([0-9.]*\) s.*/\1/p' <<<"$summary")"
  awk -v s="$store" -v n="$calls" -v t="$seconds" \
    'BEGIN { printf "%-10s %9d calls in %7.2f s: %9.0f calls per second\n", s, n, t, n / t }'
  rm -f "$log"
done
# The same rows by psql's \copy, timed from psql's start to its end.
# The table is made as the host makes calls (identity, unique key), so that
# both pay for the same index.
"${as_pg[@]}" psql -q -h "$work" -U postgres -d postgres -c \
  "CREATE TABLE copy_calls (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, aoc_server text NOT NULL DEFAULT
   'http://127.0.0.1:80/', start text NOT NULL, duration_s bigint NOT NULL, number text NOT NULL, called text NOT
   NULL, amount double precision, UNIQUE (aoc_server, number, called, start, duration_s))"
chmod a+r "$work/calls.csv"
begin="$(date +%s.%N)"
"${as_pg[@]}" psql -q -h "$work" -U postgres -d postgres -c "\\copy copy_calls (start, duration_s, number, called, amount) FROM '$work/calls.csv' CSV HEADER"
end="$(date +%s.%N)"
rows="$("${as_pg[@]}" psql -qtA -h "$work" -U postgres -d postgres -c "SELECT count(*) FROM copy_calls")"
[ "$rows" = "$calls" ] || { echo "bench-store: \\copy loaded $rows rows, not $calls" >&2; exit 1; }
awk -v n="$calls" -v t="$(awk -v a="$begin" -v b="$end" 'BEGIN { print b - a }')" \
  'BEGIN { printf "%-10s %9d calls in %7.2f s: %9.0f calls per second\n", "\\copy", n, t, n / t }'
