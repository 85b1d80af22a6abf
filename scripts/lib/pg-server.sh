# The one way the tests and the benchmarks start a PostgreSQL server of
# their own: the newest server binaries installed under
# /usr/lib/postgresql/N/bin, a cluster made by initdb in FOLDER/data (the
# superuser postgres, trust, UTF8, locale C), a server reached only through
# the Unix socket FOLDER/.s.PGSQL.5432 (no TCP), its log in
# FOLDER/server.log. The server refuses to run as root: as root, FOLDER is
# handed to the system user kalvenor-pg (made by scripts/setup.sh), or to
# nobody where that user is missing, and every server program runs as that
# user, inside FOLDER.
#
# Sourced by scripts (scripts/bench-store.sh), which call the functions;
# run by the C++ tests (tests/host/support/pg_server.h) as
#   bash scripts/lib/pg-server.sh bin|init|start|stop ARGS...
#
#   pg_server_bin                 prints the binaries' folder; 1 when none is installed
#   pg_server_init FOLDER [ARG...]   makes the cluster in FOLDER (which exists);
#                                 each ARG goes to initdb (e.g. --no-sync)
#   pg_server_start FOLDER [ARG...]  starts the server and waits until it takes
#                                 connections, 60 s at most; the ARGs go to the
#                                 server (e.g. -c fsync=off)
#   pg_server_stop FOLDER [MODE]  stops it (pg_ctl's mode: fast, the default, or
#                                 immediate) and waits for its end, 60 s at most
#   pg_server_standby PRIMARY FOLDER  makes in FOLDER (which exists) a hot standby of the
#                                 running server of the folder PRIMARY (pg_basebackup -R:
#                                 streaming replication through PRIMARY's socket); start
#                                 it with pg_server_start
#   pg_server_promote FOLDER      promotes the standby in FOLDER and waits until it
#                                 takes writes, 60 s at most
#   pg_server_as FOLDER COMMAND...   runs COMMAND as the server's user, inside FOLDER
# Each returns 1, saying why on standard error, when it fails.

pg_server_bin() {
  local bin best=""
  for bin in /usr/lib/postgresql/*/bin; do
    [ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] || continue
    if [ -z "$best" ] || [ "$(basename "$(dirname "$bin")")" -gt "$(basename "$(dirname "$best")")" ]; then
      best="$bin"
    fi
  done
  if [ -z "$best" ]; then
    echo "no PostgreSQL server binaries under /usr/lib/postgresql (Debian: postgresql-15)" >&2
    return 1
  fi
  echo "$best"
}

# The user the server runs as: empty when not root (this user's own).
pg_server_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  if id -u kalvenor-pg >/dev/null 2>&1; then echo kalvenor-pg; else echo nobody; fi
}

pg_server_as() {
  local folder="$1" user
  shift
  user="$(pg_server_user)"
  if [ -n "$user" ]; then
    runuser -u "$user" -- env -C "$folder" "$@"
  else
    env -C "$folder" "$@"
  fi
}

# FOLDER as an absolute path (the socket's folder must be one).
pg_server_folder() {
  if [ ! -d "$1" ]; then
    echo "pg-server: no folder $1" >&2
    return 1
  fi
  (cd "$1" && pwd)
}

pg_server_init() {
  local folder bin user out
  folder="$(pg_server_folder "$1")" || return 1
  shift
  bin="$(pg_server_bin)" || return 1
  user="$(pg_server_user)"
  if [ -n "$user" ] && ! chown "$user" "$folder"; then
    echo "pg-server: cannot hand the folder $folder to the user $user" >&2
    return 1
  fi
  if ! out="$(pg_server_as "$folder" "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C "$@" 2>&1)"; then
    echo "initdb failed: $out" >&2
    return 1
  fi
}

pg_server_start() {
  local folder bin out
  folder="$(pg_server_folder "$1")" || return 1
  shift
  bin="$(pg_server_bin)" || return 1
  if ! out="$(pg_server_as "$folder" "$bin/pg_ctl" start -w -t 60 -D "$folder/data" -l "$folder/server.log" \
      -o "-k $folder -c listen_addresses='' $*" 2>&1)"; then
    echo "the server did not start: $out $(cat "$folder/server.log" 2>/dev/null)" >&2
    return 1
  fi
}

pg_server_stop() {
  local folder bin out
  folder="$(pg_server_folder "$1")" || return 1
  bin="$(pg_server_bin)" || return 1
  if ! out="$(pg_server_as "$folder" "$bin/pg_ctl" stop -w -t 60 -m "${2:-fast}" -D "$folder/data" 2>&1)"; then
    echo "the server did not stop: $out" >&2
    return 1
  fi
}

pg_server_standby() {
  local primary folder bin user out
  primary="$(pg_server_folder "$1")" || return 1
  folder="$(pg_server_folder "$2")" || return 1
  bin="$(pg_server_bin)" || return 1
  user="$(pg_server_user)"
  if [ -n "$user" ] && ! chown "$user" "$folder"; then
    echo "pg-server: cannot hand the folder $folder to the user $user" >&2
    return 1
  fi
  if ! out="$(pg_server_as "$folder" "$bin/pg_basebackup" -D "$folder/data" -R -X stream -c fast \
      -h "$primary" -U postgres 2>&1)"; then
    echo "pg_basebackup failed: $out" >&2
    return 1
  fi
}

pg_server_promote() {
  local folder bin out
  folder="$(pg_server_folder "$1")" || return 1
  bin="$(pg_server_bin)" || return 1
  if ! out="$(pg_server_as "$folder" "$bin/pg_ctl" promote -w -t 60 -D "$folder/data" 2>&1)"; then
    echo "the standby was not promoted: $out" >&2
    return 1
  fi
}

# Run, not sourced: one command.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  case "${1:-}" in
    bin | init | start | stop | standby | promote)
      command="$1"
      shift
      "pg_server_$command" "$@"
      ;;
    *)
      echo "usage: pg-server.sh bin | init FOLDER [ARG...] | start FOLDER [ARG...] | stop FOLDER [MODE]" \
        "| standby PRIMARY FOLDER | promote FOLDER" >&2
      exit 2
      ;;
  esac
fi
