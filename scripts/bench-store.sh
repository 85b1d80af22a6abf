#!/usr/bin/env bash
# Times kalvenor-host as an operator runs it, side by side in one run, on one
# large poll of N valid lines with the log on a real file:
#   driver   the module alone with a do-nothing host (kalvenor-e2e-bench poll)
#   none     kalvenor-host --once --log FILE, no store
#   calls    the same with --calls FILE
#   sqlite   the same with --db FILE (a new SQLite file every round)
#   postgresql  the same with --db into a PostgreSQL server of its own
#            (scripts/lib/pg-server.sh, the tests' starter: initdb and
#            pg_ctl in a temporary folder, a Unix socket; here with the
#            default durability settings), when its binaries are installed
#   postgresql-again  a second poll of the same calls into the tables the
#            postgresql row left: every call stored already (the steady
#            state of a day query); the server's log is checked for ERROR
#            lines after every postgresql row
#   copy     psql's \copy of the same rows into a table of the form the host
#            gives calls (CREATE TABLE ... (LIKE calls INCLUDING ALL): the
#            same types, identity and key), timed from psql's start to its
#            end: the rate a bulk load reaches on that server
# and, with --before DIR, the rows none-before, calls-before and
# sqlite-before for the kalvenor-host and Kalvenor.so found in DIR (an older
# build, for a before/after figure in the same run).
#
# The rows are run in rounds, each round every row once in turn, so that a
# slow minute of a shared machine falls on all of them; every row prints its
# min and median poll time, peak memory, and its ratio to the driver alone
# (medians); then the budgets with "met" or "MISSED". A host's poll time is
# its own poll summary's (from the driver's first message of the poll to its
# result), the driver's is the time of Run; both hold the driver's pause
# after a transfer. The script fails when a poll fails or does not deliver
# (or store) every call once.
#
# Up to 5,000,000 lines (aoc-sim's --calls at most) the server is aoc-sim,
# whose calls are all distinct; above, kalvenor-e2e-bench serve, whose lines
# repeat a pattern of 4,096 calls, so the database rows are left out there.
#
# With --db-latency-ms N the rows postgresql-remote and
# postgresql-remote-again do the same as postgresql and postgresql-again
# over TCP through kalvenor-delay-proxy (bench/delay_proxy.cpp, the command
# line of the tests' TCP proxy), which holds every piece N ms in each
# direction (a round trip N * 2 ms longer), so their figures are those of a
# database one network hop away; the copy row stays local.
#
# Usage: scripts/bench-store.sh [--quick] [--lines N] [--rounds R] [--rows LIST] [--before DIR]
#                               [--db-latency-ms N]
#   --quick   20,000 lines, one round
#   --rows    comma-separated rows (default: all of the above that apply)
# Environment: KALVENOR_BENCH_BUILD (build folder, default build/bench-store),
#   KALVENOR_BENCH_DIR (where the files go, default a new folder in /tmp),
#   KALVENOR_JOBS (build jobs), KALVENOR_WERROR (ON: warnings are errors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/pg-server.sh"
build="${KALVENOR_BENCH_BUILD:-$root/build/bench-store}"
jobs="${KALVENOR_JOBS:-$(nproc)}"
lines=1000000
rounds=3
rows=""
before=""
latency=0
usage() {
  echo "usage: scripts/bench-store.sh [--quick] [--lines N] [--rounds R] [--rows LIST] [--before DIR] [--db-latency-ms N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) lines=20000; rounds=1 ;;
    --lines) [ $# -ge 2 ] || usage; lines="$2"; shift ;;
    --rounds) [ $# -ge 2 ] || usage; rounds="$2"; shift ;;
    --rows) [ $# -ge 2 ] || usage; rows="$2"; shift ;;
    --before) [ $# -ge 2 ] || usage; before="$(cd "$2" && pwd)"; shift ;;
    --db-latency-ms) [ $# -ge 2 ] || usage; latency="$2"; shift ;;
    *) usage ;;
  esac
  shift
done
case "$lines$rounds$latency" in *[!0-9]*) usage ;; esac
[ "$lines" -gt 0 ] && [ "$rounds" -gt 0 ] || usage
if [ -n "$before" ] && { [ ! -x "$before/kalvenor-host" ] || [ ! -f "$before/Kalvenor.so" ]; }; then
  echo "bench-store: $before needs kalvenor-host and Kalvenor.so" >&2
  exit 2
fi

# KALVENOR_WERROR=ON takes the -strict presets (warnings as errors).
strict=""
if [ "${KALVENOR_WERROR:-OFF}" = ON ]; then strict=-strict; fi
(cd "$root" && cmake --preset "tools$strict" -B "$build" -DKALVENOR_WITH_POSTGRES=ON -DKALVENOR_BUILD_BENCHMARKS=ON >/dev/null)
cmake --build "$build" -j "$jobs" --target Kalvenor kalvenor-host aoc-sim kalvenor-e2e-bench \
  kalvenor-delay-proxy >/dev/null
bin="$build/bin"

pg_bin="$(pg_server_bin 2>/dev/null)" || pg_bin=""
repeated=0
[ "$lines" -gt 5000000 ] && repeated=1
if [ -z "$rows" ]; then
  rows="driver,none,calls"
  [ "$repeated" -eq 0 ] && rows="$rows,sqlite"
  [ "$repeated" -eq 0 ] && [ -n "$pg_bin" ] && rows="$rows,postgresql,postgresql-again,copy"
  [ "$repeated" -eq 0 ] && [ -n "$pg_bin" ] && [ "$latency" -gt 0 ] &&
    rows="$rows,postgresql-remote,postgresql-remote-again"
  if [ -n "$before" ]; then
    rows="$rows,none-before,calls-before"
    [ "$repeated" -eq 0 ] && rows="$rows,sqlite-before"
  fi
fi
IFS=, read -r -a row_list <<<"$rows"

work="${KALVENOR_BENCH_DIR:-}"
if [ -z "$work" ]; then work="$(mktemp -d /tmp/kalvenor-bench-store-XXXXXX)"; else mkdir -p "$work"; fi
# Absolute: it names the server's socket folder.
work="$(cd "$work" && pwd)"
server_pid=""
proxy_pid=""
pg_started=0
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null
  [ "$pg_started" -eq 1 ] && pg_server_stop "$work" immediate >/dev/null 2>&1
  [ -z "${KALVENOR_BENCH_DIR:-}" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

if [[ ",$rows," == *,postgresql* || ",$rows," == *,copy,* ]]; then
  pg_server_init "$work"
  pg_server_start "$work"
  pg_started=1
fi

if [ "$repeated" -eq 0 ]; then
  "$bin/aoc-sim" --port 0 --calls "$lines" --invalid-share 0 --dropped-share 0 >"$work/server.out" 2>&1 &
else
  "$bin/kalvenor-e2e-bench" serve --lines "$lines" --seconds 3600 >"$work/server.out" 2>&1 &
fi
server_pid=$!
for _ in $(seq 600); do grep -q '://' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
url="$(grep -m1 -o 'http://[^ ]*' "$work/server.out")"
port="${url##*:}"
port="${port%%/*}"

# One poll of a row: prints "seconds peak_kib".
poll_row() {
  local row="$1" host="$bin/kalvenor-host" module="$bin/Kalvenor.so" store="${1%-before}"
  local log="$work/$row.log" args=() stored="" log_lines=0
  if [[ "$row" == *-before ]]; then host="$before/kalvenor-host"; module="$before/Kalvenor.so"; fi
  rm -f "$work/$row".*
  case "$store" in
    driver)
      local report
      report="$("$bin/kalvenor-e2e-bench" poll --port "$port" --module "$module")"
      case "$report" in *"calls=$lines "*"result=0"*) ;; *) echo "bench-store: driver: $report" >&2; return 1 ;; esac
      sed -n 's/.*run_s=\([0-9.]*\).* hwm_kib=\([0-9]*\).*/\1 \2/p' <<<"$report"
      return 0 ;;
    none) ;;
    calls) args=(--calls "$work/$row.csv") ;;
    sqlite) args=(--db "$work/$row.db"); stored=", $lines new, 0 already stored" ;;
    postgresql | postgresql-remote)
      pg_server_as "$work" "$pg_bin/psql" -h "$work" -U postgres -q \
        -c "DROP TABLE IF EXISTS calls, calls_file_export, call_conflicts, refused_calls, schema_version, exchanges CASCADE" \
        postgres >/dev/null 2>&1 || true
      args=(--db "$([ "$store" = postgresql ] && echo "$pg_local" || echo "$pg_remote")")
      stored=", $lines new, 0 already stored"
      log_lines="$(wc -l <"$work/server.log")" ;;
    postgresql-again | postgresql-remote-again)
      args=(--db "$([ "$store" = postgresql-again ] && echo "$pg_local" || echo "$pg_remote")")
      stored=", 0 new, $lines already stored"
      log_lines="$(wc -l <"$work/server.log")" ;;
    copy)
      psql_pg -c "DROP TABLE IF EXISTS copy_calls" -c "CREATE TABLE copy_calls (LIKE copy_form INCLUDING ALL)" >/dev/null
      local begin end loaded
      begin="$(date +%s.%N)"
      psql_pg -c "\\copy copy_calls (start, duration_s, number, called, amount) FROM '$copy_source' CSV HEADER"
      end="$(date +%s.%N)"
      loaded="$(psql_pg -tA -c "SELECT count(*) FROM copy_calls")"
      [ "$loaded" = "$lines" ] || { echo "bench-store: \\copy loaded $loaded rows, not $lines" >&2; return 1; }
      echo "$(awk -v a="$begin" -v b="$end" 'BEGIN { print b - a }') 0"
      return 0 ;;
    *) echo "bench-store: unknown row $row" >&2; return 1 ;;
  esac
  /usr/bin/time -f "%M" -o "$work/$row.time" "$host" --server "$url" --once --interval 0 --log "$log" \
    --module "$module" "${args[@]}"
  local summary
  summary="$(grep 'kalvenor-host: poll 1 ' "$log")"
  case "$summary" in
    *"poll 1 succeeded: $lines lines received, $lines calls delivered, 0 invalid, 0 dropped$stored, "*) ;;
    *) echo "bench-store: the $row poll did not deliver every call: $summary" >&2; return 1 ;;
  esac
  if [[ "$store" == postgresql* ]] && tail -n +"$((log_lines + 1))" "$work/server.log" | grep -q ERROR; then
    echo "bench-store: the $row poll wrote ERROR lines to the server's log:" >&2
    tail -n +"$((log_lines + 1))" "$work/server.log" | grep ERROR | head -n 3 >&2
    return 1
  fi
  if [ "$store" = calls ] && [ "$(wc -l <"$work/$row.csv")" -ne $((lines + 1)) ]; then
    echo "bench-store: the $row calls file does not hold every call" >&2
    return 1
  fi
  echo "$(sed -n 's/.* dropped[^;]*, \([0-9.]*\) s.*/\1/p' <<<"$summary") $(tail -n 1 "$work/$row.time")"
  rm -f "$work/$row".*
}

psql_pg() { pg_server_as "$work" env PGOPTIONS="-c client_min_messages=warning" "$pg_bin/psql" -q -h "$work" -U postgres -d postgres "$@"; }
# The rows that \copy loads: the calls file of one poll, made once, untimed,
# by a host that stores them in PostgreSQL too, so that copy_form takes the
# form of the host's own calls table (with a default for the key's
# aoc_server, which the calls file does not hold).
copy_source="$work/copy-source.csv"
if [[ ",$rows," == *,copy,* ]]; then
  "$bin/kalvenor-host" --server "$url" --once --interval 0 --log "$work/copy-source.log" \
    --module "$bin/Kalvenor.so" --calls "$copy_source" --db "host=$work user=postgres dbname=postgres"
  chmod a+r "$copy_source"
  psql_pg -c "CREATE TABLE copy_form (LIKE calls INCLUDING ALL)" \
    -c "ALTER TABLE copy_form ALTER COLUMN aoc_server SET DEFAULT 'http://127.0.0.1:80/'" >/dev/null
fi

# The postgresql rows' database: on the Unix socket, or for the remote rows
# through the delaying proxy over TCP.
pg_local="host=$work user=postgres dbname=postgres"
pg_remote=""
if [ "$latency" -gt 0 ] && [[ ",$rows," == *,postgresql-remote* ]]; then
  "$bin/kalvenor-delay-proxy" --delay-ms "$latency" --to-unix "$work/.s.PGSQL.5432" >"$work/proxy.out" 2>&1 &
  proxy_pid=$!
  for _ in $(seq 100); do grep -q 'listening' "$work/proxy.out" 2>/dev/null && break; sleep 0.1; done
  proxy_port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/proxy.out")"
  [ -n "$proxy_port" ] || { echo "bench-store: the delay proxy did not start: $(cat "$work/proxy.out")" >&2; exit 1; }
  pg_remote="host=127.0.0.1 port=$proxy_port user=postgres dbname=postgres sslmode=disable"
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "one poll of $lines valid lines, $rounds rounds interleaved, log in $work ($(df -T "$work" | awk 'NR==2 { print $2 }'))"
[ -n "$pg_remote" ] && echo "postgresql-remote over TCP through a proxy that holds every piece $latency ms each way"
results="$work/results.txt"
: >"$results"
for round in $(seq "$rounds"); do
  for row in "${row_list[@]}"; do
    figures="$(poll_row "$row")" || exit 1
    echo "$row $figures" >>"$results"
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"

# min, median and peak memory per row; ratios of the medians; the budgets.
awk -v rows="$rows" -v lines="$lines" '
  function median(name,    n, i, j, t, v) {
    n = count[name]
    for (i = 1; i <= n; i++) v[i] = times[name, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { count[$1]++; times[$1, count[$1]] = $2; if (!($1 in low) || $2 < low[$1]) low[$1] = $2
    if ($3 > peak[$1]) peak[$1] = $3 }
  END {
    n = split(rows, order, ",")
    for (i = 1; i <= n; i++) med[order[i]] = median(order[i])
    printf "%-24s %9s %9s %12s %10s %10s\n", "row", "min s", "median s", "calls/s", "peak MiB", "x driver"
    for (i = 1; i <= n; i++) {
      r = order[i]
      ratio = ("driver" in med && med["driver"] > 0) ? sprintf("%.2f", med[r] / med["driver"]) : "-"
      printf "%-24s %9.2f %9.2f %12.0f %10.1f %10s\n", r, low[r], med[r], lines / med[r], peak[r] / 1024, ratio
    }
    if (("driver" in med) && ("none" in med)) {
      v = med["none"] / med["driver"]
      printf "budget: no store at most 3x the driver alone: %.2f: %s\n", v, v <= 3 ? "met" : "MISSED"
    }
    if (("driver" in med) && ("calls" in med)) {
      v = med["calls"] / med["driver"]
      printf "budget: --calls at most 3.2x the driver alone: %.2f: %s\n", v, v <= 3.2 ? "met" : "MISSED"
    }
    if (("none" in med) && ("sqlite" in med)) {
      v = med["sqlite"] / med["none"]
      printf "budget: SQLite at most 1.5x the host with no store: %.2f: %s\n", v, v <= 1.5 ? "met" : "MISSED"
    }
    if (("postgresql" in med) && ("copy" in med)) {
      v = med["postgresql"] / med["copy"]
      printf "budget: PostgreSQL, first poll, at most 1.1x the time of \\copy: %.2f: %s\n", v, (v <= 1.1 ? "met" : "MISSED")
    }
    if (("postgresql-again" in med) && ("postgresql" in med)) {
      v = med["postgresql-again"] / med["postgresql"]
      printf "budget: PostgreSQL, every call stored already, no slower than the first poll: %.2f: %s\n", v,
        (v <= 1 ? "met" : "MISSED")
    }
    if (("postgresql-remote" in med) && ("copy" in med)) {
      v = med["copy"] / med["postgresql-remote"]
      printf "budget: PostgreSQL one hop away at least 0.9 of the rate of local \\copy: %.2f of it: %s\n", v,
        (v >= 0.9 ? "met" : "MISSED")
    }
    if (("postgresql-remote-again" in med) && ("postgresql-remote" in med)) {
      v = med["postgresql-remote-again"] / med["postgresql-remote"]
      printf "budget: PostgreSQL one hop away, every call stored already, no slower than the first poll: %.2f: %s\n",
        v, (v <= 1 ? "met" : "MISSED")
    }
    if (("postgresql" in med) && ("sqlite" in med)) {
      v = med["postgresql"] / med["sqlite"]
      printf "budget: PostgreSQL at most 1.5x the SQLite store: %.2f: %s\n", v, v <= 1.5 ? "met" : "MISSED"
    }
    for (i = 1; i <= n; i++) {
      r = order[i]
      if (r ~ /-before$/) {
        a = substr(r, 1, length(r) - 7)
        if (a in med) printf "after/before, %s: %.2f of the time (medians)\n", a, med[a] / med[r]
      }
    }
  }' "$results"
