# The one way the scripts start aoc-sim (sourced, not run); the C++ tests
# have theirs in tests/support/process.h. Gives:
#   aoc_sim_start PROGRAM ERRORS ARGS...
#                   starts PROGRAM (an aoc-sim) with ARGS in the background,
#                   its standard error into the file ERRORS; sets sim_pid,
#                   and sim_url to the URL it prints on its first line.
#                   Returns 1, saying why on standard error, when no whole
#                   first line came within 10 s (or the simulator ended).
#   aoc_sim_stop    stops the simulator that aoc_sim_start started, once
#   url_port URL    the port of a URL of the form scheme://host:port/...

aoc_sim_start() {
  local program="$1" errors="$2" url_file i
  shift 2
  url_file="$(mktemp)"
  "$program" "$@" >"$url_file" 2>"$errors" &
  sim_pid=$!
  for i in $(seq 200); do
    [ "$(wc -l <"$url_file")" -ge 1 ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  sim_url=""
  # A Windows simulator ends its line in CR LF.
  [ "$(wc -l <"$url_file")" -ge 1 ] && sim_url="$(head -n 1 "$url_file" | tr -d '\r')"
  rm -f "$url_file"
  if [ -z "$sim_url" ]; then
    echo "aoc-sim did not start: $(cat "$errors")" >&2
    return 1
  fi
}

aoc_sim_stop() {
  [ -n "${sim_pid:-}" ] || return 0
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}

url_port() { sed -E 's#^[a-zA-Z]+://[^/]*:([0-9]+)(/.*)?$#\1#' <<<"$1"; }
