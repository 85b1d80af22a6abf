#!/usr/bin/env bash
# Builds SQLite for 32-bit Windows (i686, mingw-w64) from Debian's own source
# package sqlite3, for kalvenor-host.exe, cached under build/win-deps/sqlite/
# by source version and options:
#
#   include/sqlite3.h     the header
#   lib/libsqlite3.a      the static library, linked into the host
#   src/sqlite3.c         the amalgamation it was compiled from
#   BUILD-INFO            source version, options, build time
#
# Debian's source is SQLite's full source tree, not the amalgamation: the
# amalgamation is generated from it with its own configure and make rules
# (which need tclsh, Debian's tcl package), then cross-compiled. The sources
# come only from Debian's archive (scripts/lib/debian-source.sh: deb-src
# entries of the machine's own archive, every apt-get under
# flock /tmp/kalvenor-apt.lock, waiting for dpkg's lock).
#
# Usage: bash scripts/build-windows-sqlite.sh   (KALVENOR_WIN_DEPS sets the
#        output folder, default ROOT/build/win-deps). Prints the output
#        folder last.
set -euo pipefail
root="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
deps="${KALVENOR_WIN_DEPS:-$root/build/win-deps}"
cc=i686-w64-mingw32-gcc
say() { echo "build-windows-sqlite: $*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
source "$root/scripts/lib/debian-source.sh"

tools=(dpkg-dev make tcl gcc gcc-mingw-w64-i686 binutils-mingw-w64-i686)
install_missing "${tools[@]}"

ensure_deb_src || exit 1
fetched="$(fetch_source sqlite3)" || exit 1
read -r version src <<<"$fetched"

# SQLite's defaults, so that the database behaves as with Debian's Linux
# library, without the loadable extensions (the host loads none).
cflags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
out="$deps/sqlite"
key="sqlite3 $version $cc ${cflags[*]}"
if [ -f "$out/BUILD-KEY" ] && [ "$(cat "$out/BUILD-KEY")" = "$key" ]; then
  echo "$out"
  exit 0
fi
start=$SECONDS
work="$deps/work/sqlite"
rm -rf "$out" "$work"
mkdir -p "$work" "$out/include" "$out/lib" "$out/src"
say "generating the amalgamation of SQLite $version"
(
  cd "$work"
  "$src/configure" --disable-tcl >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  make sqlite3.c >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
)
say "cross-compiling it for i686 Windows"
$cc "${cflags[@]}" -c "$work/sqlite3.c" -o "$work/sqlite3.o"
i686-w64-mingw32-ar rcs "$out/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$work/sqlite3.c" "$out/src/"
cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$out/include/"
{
  echo "SQLite $(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' "$out/include/sqlite3.h") (Debian source package sqlite3 $version)"
  echo "compiled with $cc ${cflags[*]}"
  echo "built in $((SECONDS - start)) s"
} >"$out/BUILD-INFO"
echo "$key" >"$out/BUILD-KEY"
rm -rf "$work"
say "done in $((SECONDS - start)) s"
echo "$out"
