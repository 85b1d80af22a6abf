#!/bin/bash
# The service checks, inside the test machine, under its systemd: installs
# kalvenor-host (the Debian package when /payload/debs holds it, else the
# tree `cmake --install` made, laid out as docs/operations.md installs it),
# points it at an aoc-sim in the machine and checks the unit's behaviour.
# One "CHECK ok NAME[: detail]" or "CHECK FAIL NAME: why" line per check
# (or "CHECK skip NAME: why" for what this layout cannot check); the runner
# holds them against its list. Every wait is on a state with a bound.
set -uo pipefail
bin="$1"
unit=kalvenor-host.service
env_file=/etc/kalvenor/kalvenor-host.env
state=/var/lib/kalvenor
db="$state/calls.db"
log=/var/log/kalvenor/kalvenor-host.log

pass() { echo "CHECK ok $1${2:+: $2}"; }
fail() { echo "CHECK FAIL $1: $2"; }
prop() { systemctl show -p "$1" --value "$unit"; }
# wait_until SECONDS COMMAND...: COMMAND's success, tried every 0.2 s.
wait_until() {
  local limit=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.2
  done
}
status_has() { [[ "$(prop StatusText)" =~ $1 ]]; }
is_active_with_poll() { [ "$(prop ActiveState)" = active ] && status_has 'poll [0-9]+ succeeded'; }
stored_calls() { sqlite3 -readonly "$db" 'SELECT count(*) FROM calls' 2>&1; }
set_env() { sed -i "s|^$1=.*|$1=$2|" "$env_file"; }
journal_since() { journalctl -u "$unit" --no-pager -o cat --since "@$1" 2>/dev/null; }

# Installing. With the package: first the version below it when the payload
# has it (debs/prev), so that the upgrade is one from version to version.
mode=staging
if compgen -G "/payload/debs/*.deb" >/dev/null; then mode=package; fi
debs_of() {
  rm -rf /root/debs && mkdir -p /root/debs && cp "$1"/*.deb /root/debs/
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --allow-downgrades --reinstall \
    /root/debs/*.deb 2>&1 | grep -v 'Reading database' | sed 's/^/VM-NOTE apt: /' | tail -n 5
  return "${PIPESTATUS[0]}"
}
first_install() {
  if [ "$mode" = staging ]; then upgrade_install; return; fi
  if compgen -G "/payload/debs/prev/*.deb" >/dev/null; then debs_of /payload/debs/prev; else debs_of /payload/debs; fi
}
upgrade_install() {
  if [ "$mode" = package ]; then
    debs_of /payload/debs
    return
  fi
  # New files in place of the old ones, as dpkg puts them: a running host
  # keeps the program and module it mapped.
  cp -a --remove-destination /payload/stage/. / && systemctl daemon-reload
}
if [ "$mode" = package ]; then
  echo "VM-NOTE installing the Debian package: $(cd /payload/debs && echo *.deb)$(
    compgen -G "/payload/debs/prev/*.deb" >/dev/null && echo ", first the version below it: $(cd /payload/debs/prev && echo *.deb)")"
else
  echo "VM-NOTE no package in build/debian: installing the cmake --install tree as docs/operations.md describes"
fi
if ! first_install; then
  fail install "the installation failed"
  exit 1
fi
systemctl stop "$unit" 2>/dev/null
# What docs/operations.md has the operator do, where the installation left
# it undone: the user, the settings from the shipped example, the password.
id -u kalvenor >/dev/null 2>&1 ||
  useradd --system --home-dir "$state" --shell /usr/sbin/nologin kalvenor
install -d -m 0755 /etc/kalvenor
if [ ! -f "$env_file" ]; then
  example="$(find /usr/share/doc /usr/local/share/doc -name 'kalvenor-host.env*' 2>/dev/null | head -n 1)"
  case "$example" in
    *.gz) zcat "$example" >"$env_file" ;;
    ?*) install -m 0644 "$example" "$env_file" ;;
    *) fail install "no $env_file and no example of it"; exit 1 ;;
  esac
fi
[ -f /etc/kalvenor/password ] || (umask 077 && : >/etc/kalvenor/password)
set_env KALVENOR_SERVER http://127.0.0.1:8080
set_env KALVENOR_PATH /calls
set_env KALVENOR_INTERVAL 3
# A watchdog of 10 s and a restart 1 s after a failure instead of 60 s and
# 30 s, as an operator's drop-in would: the same behaviour, sooner.
mkdir -p /etc/systemd/system/$unit.d
printf '[Service]\nWatchdogSec=10s\nRestartSec=1s\n' >/etc/systemd/system/$unit.d/vm-test.conf
systemctl daemon-reload
pass install "$mode $(dpkg-query -W -f='${Version}' kalvenor-host 2>/dev/null)"

systemd-run --quiet --unit=kalvenor-vm-sim "$bin/aoc-sim" --port 8080 --calls 50 --seed 9
if ! wait_until 30 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8080' 2>/dev/null; then
  fail simulator "aoc-sim does not listen on 127.0.0.1:8080"
  exit 1
fi

# READY=1 makes `systemctl start` return with the unit active; each poll's
# summary becomes the status.
if ! timeout 120 systemctl start "$unit"; then
  fail ready-and-status "systemctl start failed: $(prop Result), $(systemctl status --no-pager "$unit" | tail -n 5)"
elif [ "$(prop ActiveState)" != active ]; then
  fail ready-and-status "active state $(prop ActiveState) after the start returned"
elif ! wait_until 90 status_has 'poll 1 succeeded'; then
  fail ready-and-status "no poll's summary in StatusText: \"$(prop StatusText)\""
else
  pass ready-and-status "$(prop StatusText)"
fi

# The calls the first summary counted as new are in the database.
first_new="$(sed -nE 's/.* ([0-9]+) new,.*/\1/p' <<<"$(prop StatusText)")"
stored="$(stored_calls)"
if [ -n "$first_new" ] && [ "$first_new" -gt 0 ] && [ "$stored" = "$first_new" ]; then
  pass calls-stored "$stored calls"
else
  fail calls-stored "the summary said ${first_new:-no count of} new, the database holds $stored"
fi

# Reload: the log is opened anew under its name (as after logrotate's move).
pid="$(prop MainPID)"
mv "$log" "$log.1"
if ! systemctl reload "$unit"; then
  fail reload "systemctl reload failed"
elif ! wait_until 60 grep -q 'poll [0-9]* succeeded' "$log" 2>/dev/null; then
  fail reload "no new log at $log after the reload"
elif [ "$(prop MainPID)" != "$pid" ]; then
  fail reload "the host was restarted instead (pid $pid, now $(prop MainPID))"
else
  pass reload "a new log, the same process"
fi

# A host frozen by SIGSTOP sends no WATCHDOG=1: systemd kills and restarts it.
pid="$(prop MainPID)"
restarts="$(prop NRestarts)"
since="$(date +%s)"
new_process_polls() {
  [ "$(prop MainPID)" != "$pid" ] && [ "$(prop MainPID)" != 0 ] && [ "$(prop NRestarts)" -gt "$restarts" ] &&
    is_active_with_poll
}
kill -STOP "$pid"
if ! wait_until 150 new_process_polls; then
  kill -CONT "$pid" 2>/dev/null
  fail watchdog "no restart: state $(prop ActiveState)/$(prop SubState), restarts $(prop NRestarts)"
elif ! journal_since "$since" | grep -q 'Watchdog timeout'; then
  fail watchdog "restarted, but the journal shows no watchdog time-out"
else
  pass watchdog "restarted after $(( $(date +%s) - since )) s"
fi

# Stop: SIGTERM, exit status 0, the closing line last in the log.
systemctl stop "$unit"
last_line="$(tail -n 1 "$log" 2>/dev/null)"
if [ "$(prop ExecMainStatus)" != 0 ] || [ "$(prop Result)" != success ]; then
  fail stop "exit status $(prop ExecMainStatus), result $(prop Result)"
elif ! [[ "$last_line" =~ stopped\ by\ SIGTERM\ after\ [0-9]+\ polls?\;\ exit\ status\ 0 ]]; then
  fail stop "the log's last line: $last_line"
else
  pass stop "${last_line#* kalvenor-host: }"
fi

# The unit's confinement, rated by systemd itself.
exposure="$(systemd-analyze security --no-pager "$unit" 2>&1 | sed -nE 's/.*Overall exposure level for [^:]*: ([0-9.]+).*/\1/p')"
if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }'; then
  pass security "exposure $exposure"
else
  fail security "exposure ${exposure:-not rated} (at most 2.5)"
fi

# An upgrade (installing again over the running host, then the new program
# started) keeps the database: the new process's first poll finds every
# call stored already.
systemctl start "$unit"
wait_until 90 is_active_with_poll
before="$(stored_calls)"
pid="$(prop MainPID)"
from="$(dpkg-query -W -f='${Version}' kalvenor-host 2>/dev/null)"
if ! upgrade_install; then
  fail upgrade "installing again failed"
else
  restarted_by="the installation"
  if [ "$(prop MainPID)" = "$pid" ]; then
    restarted_by="systemctl restart"
    systemctl restart "$unit"
  fi
  if ! wait_until 90 status_has 'poll 1 succeeded'; then
    fail upgrade "the new program does not poll: $(prop ActiveState), \"$(prop StatusText)\""
  elif ! status_has ' 0 new, [0-9]+ already stored'; then
    fail upgrade "after the upgrade: \"$(prop StatusText)\" (the calls should be stored already)"
  elif [ "$(stored_calls)" != "$before" ]; then
    fail upgrade "the database held $before calls, now $(stored_calls)"
  else
    pass upgrade "${from:+$from to $(dpkg-query -W -f='${Version}' kalvenor-host), }$before calls kept, restarted by $restarted_by: $(prop StatusText)"
  fi
fi
systemctl stop "$unit"

# An empty setting is a set-up error: exit status 2 and no restart loop.
restarts="$(prop NRestarts)"
set_env KALVENOR_PATH ""
if timeout 60 systemctl start "$unit" 2>/dev/null; then
  fail empty-setting "the start succeeded with an empty KALVENOR_PATH"
elif [ "$(prop ExecMainStatus)" != 2 ] || [ "$(prop SubState)" != failed ] || [ "$(prop NRestarts)" != "$restarts" ]; then
  fail empty-setting "exit status $(prop ExecMainStatus), state $(prop SubState), restarts $restarts -> $(prop NRestarts)"
else
  pass empty-setting "exit status 2, $(prop SubState), no restart"
fi
set_env KALVENOR_PATH /calls
systemctl reset-failed "$unit" 2>/dev/null

# A full disk at start: the host fails and is restarted until there is
# room again. /var/lib/kalvenor on a small file system of its own.
mount /dev/vdc "$state" && chown kalvenor:kalvenor "$state" && chmod 0700 "$state"
dd if=/dev/zero of="$state/filler" bs=64k status=none 2>/dev/null
restarts="$(prop NRestarts)"
timeout 60 systemctl start "$unit" 2>/dev/null
restarting() { [ "$(prop NRestarts)" -gt "$restarts" ]; }
if ! wait_until 60 restarting; then
  fail full-disk "no restart with the disk full: exit status $(prop ExecMainStatus), state $(prop SubState)"
  systemctl stop "$unit"
else
  rm -f "$state/filler"
  if ! wait_until 90 is_active_with_poll; then
    fail full-disk "the host does not run once there is room: $(prop ActiveState)/$(prop SubState)"
  else
    pass full-disk "$(( $(prop NRestarts) - restarts )) restarts, then $(prop StatusText)"
  fi
  systemctl stop "$unit"
fi
umount "$state"

# Remove keeps the data and the settings; purge removes the settings.
if [ "$mode" != package ]; then
  echo "CHECK skip remove: only the Debian package can be removed"
  echo "CHECK skip purge: only the Debian package can be purged"
  exit 0
fi
systemctl start "$unit"
wait_until 90 is_active_with_poll
program="$(dpkg -L kalvenor-host | grep -m1 '/bin/kalvenor-host$')"
env_is_conffile=no
dpkg-query -S "$env_file" >/dev/null 2>&1 && env_is_conffile=yes
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kalvenor-host >/dev/null 2>&1
if [ -n "$program" ] && [ -e "$program" ]; then
  fail remove "$program is still there"
elif [ "$(prop ActiveState)" = active ]; then
  fail remove "the service still runs"
elif [ ! -s "$db" ] || [ ! -f "$env_file" ]; then
  fail remove "the database or the settings went with the program"
else
  pass remove "$(stored_calls) calls and the settings kept"
fi
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kalvenor-host >/dev/null 2>&1
if dpkg-query -W -f='${Status}' kalvenor-host 2>/dev/null | grep -q 'ok installed\|config-files'; then
  fail purge "dpkg still knows kalvenor-host: $(dpkg-query -W -f='${Status}' kalvenor-host)"
elif [ "$env_is_conffile" = yes ] && [ -e "$env_file" ]; then
  fail purge "$env_file, the package's, is still there"
else
  pass purge "dpkg forgot it; settings $( [ -e "$env_file" ] && echo "kept (not the package's)" || echo removed), $state $( [ -e "$db" ] && echo kept || echo removed)"
fi
