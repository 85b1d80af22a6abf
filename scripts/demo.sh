#!/usr/bin/env bash
# The demo: installs what is missing, builds the module, the reference host
# and the AOC simulator, starts the simulator on a free port of 127.0.0.1 and
# runs one poll against it with kalvenor-host, showing the driver's log and
# the delivered calls.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
cmake --preset tools -B build/demo >/dev/null
cmake --build build/demo -j "$(nproc)" --target Kalvenor kalvenor-host aoc-sim >/dev/null

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The demo's own credentials, kept in a file readable only by this user.
umask 077
printf 'demo-password\n' >"$work/password"

. scripts/lib/aoc-sim.sh
aoc_sim_start build/demo/bin/aoc-sim "$work/sim.err" --port 0 --calls 12 --seed 7 --prefix 385 \
  --invalid-share 0.2 --dropped-share 0.1 --user demo --password-file "$work/password"
url="$sim_url"
port="$(url_port "$url")"
echo "AOC simulator at $url"
echo

status=0
build/demo/bin/kalvenor-host --once --server 127.0.0.1 --port "$port" --path "/calls&prefix=385" \
  --interval 0 --user demo --password-file "$work/password" --calls - || status=$?
echo
echo "kalvenor-host exit status: $status"
exit "$status"
