#!/usr/bin/env bash
# What piuparts does not look at: the operator's settings, password and
# billing data through an upgrade, a removal and a purge of kalvenor-host, in
# a chroot unpacked from the piuparts base tarball (no systemd runs there:
# the service's start and restart belong to a test on a booted machine).
# Usage: deb-lifecycle.sh BASE.tar.gz PREV_FOLDER NEW_FOLDER LOG
# (PREV_FOLDER and NEW_FOLDER hold kalvenor-host_*.deb and kalvenor-driver_*.deb).
set -euo pipefail
base="$1" prev="$2" new="$3" log="$4"
fail() { echo "deb-lifecycle: FAIL: $*" >&2; printf '\nFAIL: %s\n' "$*" >>"$log"; exit 1; }
say() { echo "deb-lifecycle: $*"; }

dir="$(mktemp -d /tmp/kalvenor-deb-lifecycle.XXXXXX)"
cleanup() {
  umount "$dir/proc" 2>/dev/null || true
  rm -rf --one-file-system "$dir"
}
trap cleanup EXIT
: >"$log"
tar -xzf "$base" -C "$dir"
cp /etc/resolv.conf "$dir/etc/resolv.conf"
mount -t proc proc "$dir/proc"
mkdir -p "$dir/debs/prev" "$dir/debs/new"
cp "$prev"/kalvenor-host_*.deb "$prev"/kalvenor-driver_*.deb "$dir/debs/prev/"
cp "$new"/kalvenor-host_*.deb "$new"/kalvenor-driver_*.deb "$dir/debs/new/"

# in_root COMMAND...: runs in the chroot; its output goes to the log and to
# $dir/last.out (what the maintainer scripts told the operator).
in_root() {
  chroot "$dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@" \
    </dev/null >"$dir/last.out" 2>&1 || { cat "$dir/last.out" >>"$log"; return 1; }
  cat "$dir/last.out" >>"$log"
}
apt_in_root() { in_root apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
said() { grep -q "$1" "$dir/last.out"; }
# The mode and the owner by the chroot's own user list (the uids differ).
mode_owner() {
  local mode uid
  read -r mode uid < <(stat -c '%a %u' "$dir$1")
  echo "$mode $(chroot "$dir" getent passwd "$uid" | cut -d: -f1)"
}
installed_version() { chroot "$dir" dpkg-query -W -f='${Version}' kalvenor-host 2>/dev/null || true; }
enabled_link=/etc/systemd/system/multi-user.target.wants/kalvenor-host.service
# The packages' paths inside the chroot.
prev_debs=("${dir:?}"/debs/prev/*.deb) new_debs=("$dir"/debs/new/*.deb)
prev_debs=("${prev_debs[@]#"$dir"}") new_debs=("${new_debs[@]#"$dir"}")

apt_in_root update >/dev/null || fail "apt-get update in the chroot"
apt_in_root install "${prev_debs[@]}" || fail "installing the previous version"
old_version="$(installed_version)"
said "neither enabled nor started" || fail "the first installation does not tell how to start the service"
chroot "$dir" getent passwd kalvenor >/dev/null || fail "no system user kalvenor"
[ "$(mode_owner /var/lib/kalvenor)" = "700 kalvenor" ] || fail "/var/lib/kalvenor is $(mode_owner /var/lib/kalvenor)"
[ "$(mode_owner /var/log/kalvenor)" = "700 kalvenor" ] || fail "/var/log/kalvenor is $(mode_owner /var/log/kalvenor)"
[ "$(mode_owner /etc/kalvenor/password)" = "600 root" ] || fail "/etc/kalvenor/password is $(mode_owner /etc/kalvenor/password)"
[ ! -s "$dir/etc/kalvenor/password" ] || fail "the first password file is not empty"
[ "$(mode_owner /etc/kalvenor/kalvenor-host.env)" = "600 root" ] || fail "the settings file is $(mode_owner /etc/kalvenor/kalvenor-host.env)"
[ ! -e "$dir$enabled_link" ] || fail "the installation enabled the unit"

# The operator sets the server and the password; the host has stored calls.
sed -i 's|^KALVENOR_SERVER=$|KALVENOR_SERVER=https://aoc.test:8443|' "$dir/etc/kalvenor/kalvenor-host.env"
printf 'secret\n' >"$dir/etc/kalvenor/password"
printf 'stored calls\n' >"$dir/var/lib/kalvenor/calls.db"
printf 'Datum;Vrijeme\n' >"$dir/var/lib/kalvenor/calls.csv"
printf 'a poll\n' >"$dir/var/log/kalvenor/kalvenor-host.log"
chroot "$dir" chown kalvenor:kalvenor /var/lib/kalvenor/calls.db /var/lib/kalvenor/calls.csv /var/log/kalvenor/kalvenor-host.log
keeps_operator_files() {
  grep -qx 'KALVENOR_SERVER=https://aoc.test:8443' "$dir/etc/kalvenor/kalvenor-host.env" || fail "$1 lost the server setting"
  [ "$(cat "$dir/etc/kalvenor/password")" = secret ] || fail "$1 changed the password file"
  [ "$(cat "$dir/var/lib/kalvenor/calls.db")" = "stored calls" ] || fail "$1 changed the database"
  [ -s "$dir/var/lib/kalvenor/calls.csv" ] || fail "$1 lost the calls file"
}

apt_in_root install "${new_debs[@]}" || fail "upgrading from $old_version"
new_version="$(installed_version)"
[ "$new_version" != "$old_version" ] || fail "the upgrade left version $old_version"
keeps_operator_files "the upgrade from $old_version to $new_version"
[ ! -e "$dir$enabled_link" ] || fail "the upgrade enabled the unit"

apt_in_root remove kalvenor-host || fail "removing kalvenor-host"
[ ! -e "$dir/usr/bin/kalvenor-host" ] || fail "the removal left /usr/bin/kalvenor-host"
keeps_operator_files "the removal"
[ -s "$dir/var/log/kalvenor/kalvenor-host.log" ] || fail "the removal lost the log"

apt_in_root purge kalvenor-host || fail "purging kalvenor-host"
[ ! -e "$dir/etc/kalvenor" ] || fail "the purge left /etc/kalvenor: $(ls -A "$dir/etc/kalvenor")"
[ ! -e "$dir/var/log/kalvenor" ] || fail "the purge left /var/log/kalvenor"
[ "$(cat "$dir/var/lib/kalvenor/calls.db")" = "stored calls" ] || fail "the purge removed the billing data"
said "billing data in /var/lib/kalvenor" || fail "the purge does not say where the billing data stays"
chroot "$dir" getent passwd kalvenor >/dev/null || fail "the purge removed the user that owns the billing data"
say "ok: installed $old_version, upgraded to $new_version, removed and purged; settings, password and billing data kept as they should be"
