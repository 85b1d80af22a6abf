#!/usr/bin/env bash
# Builds Kalvenor's Debian packages with Debian's own tools (debhelper,
# dpkg-buildpackage -us -uc -b) from a copy of this tree, and checks them
# with lintian. The tree itself stays as it is.
#
# Output, made anew by every run:
#   build/debian/*.deb          this tree's binary packages at the version of
#                               debian/changelog, and nothing else:
#                               kalvenor-driver, kalvenor-host, kalvenor-dev,
#                               kalvenor-aoc-sim
#   build/debian/*.changes, *.buildinfo
#   build/debian/dbgsym/*.deb   their debug symbols (the .changes names them
#                               too: they lie apart so that *.deb is only the
#                               packages to install)
#   build/debian/build.log      dpkg-buildpackage's output
#   build/debian/lintian.txt    lintian's report
# With --prev also (for the upgrade test of scripts/piuparts.sh):
#   build/debian/prev/*.deb     the same tree built as VERSION~prev, a version
#                               just below this one
#
# Options: --prev (above); --no-lint (skip lintian). KALVENOR_JOBS sets the
# build's jobs (default 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/debian"
jobs="${KALVENOR_JOBS:-4}"
say() { echo "package-debian: $*"; }
fail() { echo "package-debian: $*" >&2; exit 1; }

prev=0
lint=1
for arg in "$@"; do
  case "$arg" in
    --prev) prev=1 ;;
    --no-lint) lint=0 ;;
    *) fail "unknown option $arg (--prev, --no-lint)" ;;
  esac
done

for tool in dpkg-buildpackage dh lintian help2man fakeroot; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

# One version: the changelog's must be CMake's project version (a native
# package: no Debian revision).
cmake_version="$(sed -En 's/^project\(Kalvenor VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
changelog_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
[ -n "$cmake_version" ] || fail "no project(Kalvenor VERSION ...) in CMakeLists.txt"
[ "$changelog_version" = "$cmake_version" ] ||
  fail "debian/changelog is at $changelog_version, CMakeLists.txt at $cmake_version: add a changelog entry"

# copy_tree DEST: the tree's files as git knows them (tracked, and new ones
# not ignored), or everything but build/ outside a git checkout.
copy_tree() {
  local dest="$1"
  rm -rf "$dest"
  mkdir -p "$dest"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$dest"
  else
    (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$dest"
  fi
}

# build_packages VERSION FOLDER: dpkg-buildpackage of a copy whose changelog
# says VERSION; the results land in FOLDER.
build_packages() {
  local version="$1" folder="$2"
  local work="$out/work/$version"
  local src="$work/kalvenor-$version"
  copy_tree "$src"
  if [ "$version" != "$changelog_version" ]; then
    sed -i "1s/^kalvenor ([^)]*)/kalvenor ($version)/" "$src/debian/changelog"
  fi
  say "building $version (dpkg-buildpackage -us -uc -b, log $work/build.log)"
  if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage of $version failed (whole log: $work/build.log)"
  fi
  mkdir -p "$folder"
  rm -f "$folder"/*.deb "$folder"/*.changes "$folder"/*.buildinfo
  mv "$work"/*.changes "$work"/*.buildinfo "$folder/"
  if compgen -G "$work/*-dbgsym_*.deb" >/dev/null; then
    mkdir -p "$folder/dbgsym"
    rm -f "$folder"/dbgsym/*.deb
    mv "$work"/*-dbgsym_*.deb "$folder/dbgsym/"
  fi
  mv "$work"/*.deb "$folder/"
  mv "$work/build.log" "$folder/build.log"
  rm -rf "$work"
}

mkdir -p "$out"
build_packages "$changelog_version" "$out"
if [ "$prev" = 1 ]; then
  build_packages "$changelog_version~prev" "$out/prev"
fi
rm -rf "$out/work"

# What lintian does not know: the unit names the packaged program and a guide
# that the package holds, the settings file is root's alone and a
# configuration file, and the module sits where the packaged host looks.
check_contents() {
  local unpacked="$out/contents"
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  local deb
  for deb in "$out"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
  dpkg-deb -e "$out"/kalvenor-host_*.deb "$unpacked/DEBIAN"
  local unit="$unpacked/lib/systemd/system/kalvenor-host.service"
  [ -f "$unit" ] || fail "kalvenor-host holds no lib/systemd/system/kalvenor-host.service"
  grep -q '^ExecStart=/usr/bin/kalvenor-host ' "$unit" || fail "the unit does not start /usr/bin/kalvenor-host"
  if grep -qE '@[A-Za-z_]+@' "$unit"; then fail "the unit holds an unreplaced @NAME@"; fi
  local doc
  doc="$(sed -n 's|^Documentation=file://||p' "$unit")"
  [ -n "$doc" ] && [ -f "$unpacked$doc" ] || fail "the unit's Documentation= names ${doc:-nothing}, which no package holds"
  local env="$unpacked/etc/kalvenor/kalvenor-host.env"
  [ "$(stat -c %a "$env")" = 600 ] || fail "etc/kalvenor/kalvenor-host.env has mode $(stat -c %a "$env"), not 0600"
  grep -qx '/etc/kalvenor/kalvenor-host.env' "$unpacked/DEBIAN/conffiles" || fail "kalvenor-host.env is no conffile"
  grep -qx 'KALVENOR_SERVER=' "$env" || fail "the packaged settings name a server: nothing may be polled before the operator sets one"
  local module
  module="$(cd "$unpacked" && find usr/lib -name Kalvenor.so -print -quit)"
  [ -n "$module" ] || fail "no package holds Kalvenor.so"
  # Nothing listens on port 9 of 127.0.0.1: the poll fails (1); a module that
  # is not found would be a set-up error (2).
  local status=0
  "$unpacked/usr/bin/kalvenor-host" --server 127.0.0.1 --port 9 --interval 0 --once \
    --log "$unpacked/host.log" >/dev/null 2>&1 || status=$?
  [ "$status" = 1 ] || fail "the packaged host exited $status: $(cat "$unpacked/host.log" 2>/dev/null)"
  grep -q "module $unpacked/$module" "$unpacked/host.log" || fail "the packaged host did not load the packaged $module"
  rm -rf "$unpacked"
}
check_contents

if [ "$lint" = 1 ]; then
  # Every warning that stays is overridden with its reason in
  # debian/*.lintian-overrides; the report shows the overrides (O:) too, so
  # errors and warnings are read from it.
  say "lintian"
  lintian --display-info --show-overrides "$out"/*.deb "$out"/dbgsym/*.deb >"$out/lintian.txt" 2>&1 ||
    { cat "$out/lintian.txt" >&2; fail "lintian could not check the packages"; }
  cat "$out/lintian.txt"
  if grep -Eq '^[EW]: ' "$out/lintian.txt"; then fail "lintian found errors or warnings ($out/lintian.txt)"; fi
fi
say "done: $(cd "$out" && ls -1 ./*.deb | sed 's|^\./||' | tr '\n' ' ')"
