#!/usr/bin/env bash
# Puts cpp-httplib's single header for aoc-sim.exe under
# build/win-deps/cpp-httplib/, from Debian's own source package cpp-httplib:
#
#   include/httplib.h   the whole library in one header
#   BUILD-INFO          source version
#
# Debian's libcpp-httplib-dev ships the library split into a header of
# declarations and a compiled Linux library; the source package holds the
# upstream header with everything in it, which a Windows program compiles
# in. Nothing is compiled here. The sources come only from Debian's archive
# (scripts/lib/debian-source.sh).
#
# Usage: bash scripts/build-windows-httplib.sh   (KALVENOR_WIN_DEPS sets the
#        output folder, default ROOT/build/win-deps). Prints the output
#        folder last.
set -euo pipefail
root="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
deps="${KALVENOR_WIN_DEPS:-$root/build/win-deps}"
say() { echo "build-windows-httplib: $*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
source "$root/scripts/lib/debian-source.sh"

install_missing dpkg-dev
ensure_deb_src || exit 1
fetched="$(fetch_source cpp-httplib)" || exit 1
read -r version src <<<"$fetched"

out="$deps/cpp-httplib"
key="cpp-httplib $version"
if [ -f "$out/BUILD-KEY" ] && [ "$(cat "$out/BUILD-KEY")" = "$key" ]; then
  echo "$out"
  exit 0
fi
header="$src/httplib.h"
# The whole library: the header holds its definitions, not only declarations.
if ! grep -q '^inline bool Server::listen_after_bind' "$header" 2>/dev/null; then
  say "$header is not the single-header library"
  exit 1
fi
rm -rf "$out"
mkdir -p "$out/include"
cp "$header" "$out/include/"
echo "cpp-httplib $(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$header") (Debian source package cpp-httplib $version)" \
  >"$out/BUILD-INFO"
echo "$key" >"$out/BUILD-KEY"
echo "$out"
