#!/usr/bin/env bash
# Tests the Debian packages with piuparts in a Debian 12 chroot: install and
# purge, then install the previous version with apt, upgrade to this one,
# remove and purge. Builds the packages first (scripts/package-debian.sh
# --prev): the previous version is this same tree built as VERSION~prev, so
# the upgrade test covers the maintainer scripts and the conffile on an
# upgrade, not a change of data between two real releases. Then
# scripts/lib/deb-lifecycle.sh follows the operator's settings, password and
# billing data through an upgrade, a removal and a purge.
#
# The base chroot is made once with mmdebstrap from the Debian mirrors that
# apt here uses (the deb entries of /etc/apt/sources.list*) and kept as
# build/debian/piuparts/bookworm.tar.gz, made anew when those entries change.
# It holds minbase and systemd: kalvenor-host is a systemd service, and
# Debian 12 with systemd is what it is installed on (installed and purged
# by piuparts as a dependency, systemd itself leaves folders behind that its
# own postinst made).
# Needs root (piuparts and mmdebstrap make chroots). Logs:
# build/debian/piuparts/piuparts.log and lifecycle.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/debian"
cache="$out/piuparts"
say() { echo "piuparts: $*"; }
fail() { echo "piuparts: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "piuparts and mmdebstrap need root"
for tool in piuparts mmdebstrap dpkg-scanpackages; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

# debian_entries: one "deb URI SUITE COMPONENTS" line for every bookworm
# suite of a Debian archive that apt here uses (deb822 .sources and one-line
# .list files; files that apt does not read are left alone).
debian_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush(   i, u, s, nu, ns, uris, suites) {
        if (types ~ /(^| )deb( |$)/ && uri ~ /debian/) {
          nu = split(uri, uris, " "); ns = split(suite, suites, " ")
          for (u = 1; u <= nu; u++) for (i = 1; i <= ns; i++)
            if (suites[i] ~ /^bookworm/) print "deb " uris[u] " " suites[i] " " comps
        }
        types = uri = suite = comps = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uri = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suite = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -En 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]*debian[^[:space:]]*)[[:space:]]+(bookworm[^[:space:]]*)[[:space:]]+(.*)$/deb \2 \3 \4/p' "$f"
  done
}

mapfile -t entries < <(debian_entries | sort -u)
[ "${#entries[@]}" -gt 0 ] || fail "apt here names no Debian 12 (bookworm) archive in /etc/apt/sources.list*"
# The main suite first: piuparts gives it to debootstrap-like steps as -m.
main_entry=""
extra=()
for entry in "${entries[@]}"; do
  read -r _ uri suite comps <<<"$entry"
  if [ -z "$main_entry" ] && [ "$suite" = bookworm ]; then main_entry="$uri $comps"; else extra+=("$entry"); fi
done
[ -n "$main_entry" ] || fail "no entry for the suite bookworm itself: ${entries[*]}"

start=$SECONDS
bash "$root/scripts/package-debian.sh" --prev
say "packages built and linted in $((SECONDS - start)) s"

mkdir -p "$cache"
base="$cache/bookworm.tar.gz"
stamp="$cache/bookworm.sources"
base_recipe="minbase,systemd"
if [ ! -s "$base" ] || ! printf '%s\n' "$base_recipe" "${entries[@]}" | cmp -s - "$stamp"; then
  say "making the Debian 12 base chroot with mmdebstrap (${entries[*]})"
  t=$SECONDS
  rm -f "$base" "$stamp"
  mmdebstrap --quiet --variant=minbase --include=systemd bookworm "$base.tmp.tar.gz" "${entries[@]}" >"$cache/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$cache/mmdebstrap.log" >&2; rm -f "$base.tmp.tar.gz"; fail "mmdebstrap failed ($cache/mmdebstrap.log)"; }
  mv "$base.tmp.tar.gz" "$base"
  printf '%s\n' "$base_recipe" "${entries[@]}" >"$stamp"
  say "base chroot made in $((SECONDS - t)) s"
fi

# The previous version as a flat repository that apt in the chroot reads,
# so that piuparts installs it first and then upgrades to this tree's files.
prev="$out/prev"
(cd "$prev" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
repo_args=(--extra-repo "deb [trusted=yes] file://$prev ./" --bindmount "$prev")
for entry in "${extra[@]}"; do repo_args+=(--extra-repo "$entry"); done

debs=("$out"/*.deb)
say "piuparts on ${debs[*]##*/} (upgrade from $(dpkg-deb -f "$prev"/kalvenor-host_*.deb Version))"
t=$SECONDS
status=0
piuparts --basetgz "$base" --distribution bookworm --mirror "$main_entry" "${repo_args[@]}" \
  --log-file "$cache/piuparts.log" "${debs[@]}" >"$cache/piuparts.out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  grep -E 'ERROR|FAIL' "$cache/piuparts.log" | tail -n 30 >&2 || true
  fail "piuparts failed after $((SECONDS - t)) s ($cache/piuparts.log)"
fi
grep -E 'PASS|Running|upgrade' "$cache/piuparts.log" | grep -v DEBUG | tail -n 20 || true
say "passed in $((SECONDS - t)) s"

# The operator's files through upgrade, removal and purge (piuparts looks at
# the packages' own files only).
t=$SECONDS
bash "$root/scripts/lib/deb-lifecycle.sh" "$base" "$prev" "$out" "$cache/lifecycle.log" ||
  fail "the operator's files were not kept as they should be ($cache/lifecycle.log)"
say "the operator's files checked in $((SECONDS - t)) s (all in $((SECONDS - start)) s)"
