#!/usr/bin/env bash
# Builds kalvenor-host for 32-bit Windows and puts it, with everything it
# needs, into a folder that is ready to be zipped:
#
#   build/windows-package/kalvenor-host/   kalvenor-host.exe, Kalvenor.dll,
#       libcurl.dll (and, for the OpenSSL build, libssl-3.dll and
#       libcrypto-3.dll), aoc-sim.exe (HTTP), README.txt, BUILD-INFO.txt,
#       include/kalvenor.h and include/kalvenor_texts.h (for host authors)
#   build/windows-package/kalvenor-host.zip   the same folder, zipped
#   build/windows-package/kalvenor-host.msi   the installer, of the Schannel
#       build only (scripts/package-windows-msi.sh)
#
# libcurl comes from scripts/build-windows-libcurl.sh and SQLite from
# scripts/build-windows-sqlite.sh, both built from Debian's source packages
# and cached under build/win-deps. The default TLS is Schannel: Windows' own
# TLS, which checks servers against the Windows certificate store that the
# system keeps up to date, and needs no DLL beside libcurl.dll. "openssl"
# packages the OpenSSL build instead (its trust store: README.txt).
#
# Usage: bash scripts/package-windows.sh [schannel|openssl]
#        KALVENOR_JOBS sets the build's -j (default 2). The openssl package
#        fails when Debian's archive only delivers an OpenSSL source older
#        than the security release installed here; KALVENOR_ALLOW_OLDER_OPENSSL=1
#        builds it anyway (and BUILD-INFO.txt names the version).
set -euo pipefail
root="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
jobs="${KALVENOR_JOBS:-2}"
tls="${1:-schannel}"
case "$tls" in schannel | openssl) ;; *) echo "usage: package-windows.sh [schannel|openssl]" >&2; exit 2 ;; esac
cd "$root"
say() { echo "package-windows: $*" >&2; }
# shellcheck source=scripts/lib/windows-imports.sh
source "$root/scripts/lib/windows-imports.sh"

curl_bin="$(bash scripts/build-windows-libcurl.sh "$tls" | tail -n 1)"
sqlite_dir="$(bash scripts/build-windows-sqlite.sh | tail -n 1)"
build=build/windows-package-build
# The Windows module's configuration, with the host and a Release build.
cmake --preset mingw-strict -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVENOR_BUILD_TOOLS=ON \
  -DKALVENOR_WIN_SQLITE_DIR="$sqlite_dir" >/dev/null
cmake --build "$build" -j "$jobs" --target Kalvenor kalvenor-host >/dev/null
# aoc-sim.exe: cpp-httplib's single header from Debian's source, and the
# POSIX thread model of mingw-w64 for its threads (a build of its own).
httplib_dir="$(bash scripts/build-windows-httplib.sh | tail -n 1)"
sim_build=build/windows-sim-build
cmake -S . -B "$sim_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKALVENOR_WERROR=ON -DKALVENOR_BUILD_TESTS=OFF -DKALVENOR_BUILD_TOOLS=ON -DKALVENOR_WIN_HTTPLIB_DIR="$httplib_dir" \
  -DKALVENOR_WIN_SQLITE_DIR="$sqlite_dir" >/dev/null
cmake --build "$sim_build" -j "$jobs" --target aoc-sim >/dev/null

out=build/windows-package
folder="$out/kalvenor-host"
rm -rf "$out"
mkdir -p "$folder"
cp "$build/bin/kalvenor-host.exe" "$build/bin/Kalvenor.dll" "$sim_build/bin/aoc-sim.exe" "$folder/"
i686-w64-mingw32-strip "$folder/kalvenor-host.exe" "$folder/Kalvenor.dll" "$folder/aoc-sim.exe"
cp "$curl_bin"/*.dll "$folder/"
mkdir -p "$folder/include"
cp include/kalvenor.h include/kalvenor_texts.h "$folder/include/"
# Windows users read it in Notepad: CR LF line ends.
sed 's/$/\r/' packaging/windows/README.txt >"$folder/README.txt"
version="$(sed -n 's/^project(Kalvenor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
{
  echo "kalvenor-host $version for 32-bit Windows, TLS: $tls"
  grep -E '^(libcurl [0-9]|OpenSSL [0-9])' "$(dirname "$curl_bin")/BUILD-INFO"
  head -n 1 "$sqlite_dir/BUILD-INFO"
  echo "aoc-sim.exe: $(head -n 1 "$httplib_dir/BUILD-INFO"), HTTP only"
  echo "built $(date -u '+%Y-%m-%d %H:%M:%S') UTC with $(i686-w64-mingw32-g++ --version | head -n 1)"
} | sed 's/$/\r/' >"$folder/BUILD-INFO.txt"

# The folder must be complete: every program and DLL imports only Windows
# system DLLs and DLLs that lie beside it.
check_imports "$folder" || exit 1
# The installer carries the Schannel build's files only.
if [ "$tls" = schannel ]; then bash scripts/package-windows-msi.sh "$folder" >/dev/null; fi

if command -v zip >/dev/null 2>&1; then
  (cd "$out" && zip -q -r -X kalvenor-host.zip kalvenor-host)
  say "$out/kalvenor-host.zip"
else
  say "zip is not installed (scripts/setup.sh installs it): only the folder was made"
fi
say "$folder: $(cd "$folder" && echo *)"
echo "$root/$folder"
