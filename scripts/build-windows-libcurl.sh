#!/usr/bin/env bash
# Builds real 32-bit Windows libcurl DLLs (i686, mingw-w64) from Debian's own
# source packages, cached under build/win-deps/ by source version:
#
#   build/win-deps/libcurl-schannel/  curl with Windows' own TLS (Schannel)
#   build/win-deps/libcurl-openssl/   curl with OpenSSL, cross-built from
#                                     Debian's openssl source the same way
#
# Each folder holds bin/ (libcurl.dll and every DLL it needs beside it),
# include/curl/, lib/libcurl.dll.a and BUILD-INFO (source versions, options,
# build times). The GCC runtime is linked statically; nothing but Windows
# system DLLs (and, for OpenSSL, libcrypto-3.dll and libssl-3.dll, copied
# into bin/) is needed. The DLL is named libcurl.dll, as curl's own Windows
# builds name it and as Kalvenor.dll imports it by default.
#
# The sources come only from Debian's archive: the script adds deb-src
# entries of the same origin as the machine's deb entries when none exist,
# then runs apt-get source. Every apt-get runs under flock
# /tmp/kalvenor-apt.lock. Nothing is downloaded from anywhere else and
# nothing of the sources is kept outside build/.
#
# Usage: bash scripts/build-windows-libcurl.sh [schannel] [openssl]
#        (both when none is named). KALVENOR_JOBS sets make's -j (default 2),
#        KALVENOR_WIN_DEPS the output folder (default ROOT/build/win-deps).
#        Prints the bin/ folder of every backend built, one a line, last.
set -euo pipefail
root="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
jobs="${KALVENOR_JOBS:-2}"
deps="${KALVENOR_WIN_DEPS:-$root/build/win-deps}"
host_triplet=i686-w64-mingw32
backends=("$@")
[ "${#backends[@]}" -gt 0 ] || backends=(schannel openssl)
for b in "${backends[@]}"; do
  case "$b" in schannel | openssl) ;; *) echo "unknown backend: $b (schannel or openssl)" >&2; exit 2 ;; esac
done

say() { echo "build-windows-libcurl: $*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
source "$root/scripts/lib/debian-source.sh"
# shellcheck source=scripts/lib/windows-imports.sh
source "$root/scripts/lib/windows-imports.sh"

# --- tools ------------------------------------------------------------------
tools=(dpkg-dev make perl g++-mingw-w64-i686 binutils-mingw-w64-i686)
install_missing "${tools[@]}"

# --- sources -----------------------------------------------------------------
ensure_deb_src || exit 1
if [ -z "$(source_versions curl)" ] || [ -z "$(source_versions openssl)" ]; then
  apt_locked update -qq
fi

fetched="$(fetch_source curl)" || exit 1
read -r curl_version curl_src <<<"$fetched"
need_openssl=0
for b in "${backends[@]}"; do [ "$b" = openssl ] && need_openssl=1; done
if [ "$need_openssl" = 1 ]; then
  fetched="$(fetch_source openssl)" || exit 1
  read -r openssl_version openssl_src <<<"$fetched"
  # A mirror without the newest security upload's source gives an older
  # one; a package built from it would ship the holes that release closed.
  # The installed libssl3 tells which release this machine has.
  # (With more than one architecture of it installed, the newest.)
  installed="$(dpkg-query -W -f='${source:Version}\n' libssl3 2>/dev/null | sort -V | tail -n 1 || true)"
  if [ -n "$installed" ] && dpkg --compare-versions "$openssl_version" lt "$installed"; then
    if [ "${KALVENOR_ALLOW_OLDER_OPENSSL:-}" = 1 ]; then
      say "WARNING: OpenSSL $openssl_version is older than the installed security release $installed (KALVENOR_ALLOW_OLDER_OPENSSL=1)"
    else
      say "the OpenSSL source $openssl_version is older than the installed security release $installed: the"
      say "archive does not deliver that source yet. Try again later, or set KALVENOR_ALLOW_OLDER_OPENSSL=1"
      say "to build from $openssl_version anyway."
      exit 1
    fi
  fi
fi

toolchain="$root/cmake/mingw-i686.cmake"
work="$deps/work"
mkdir -p "$work"

# up_to_date DIR KEY: DIR holds a finished build of exactly KEY.
up_to_date() { [ -f "$1/BUILD-KEY" ] && [ "$(cat "$1/BUILD-KEY")" = "$2" ]; }

# --- OpenSSL ------------------------------------------------------------------
# Only the two libraries (no programs, tests or manuals), without the x86
# assembly: Debian's patches make it position-independent the ELF way
# (GOTPC relocations), which the COFF objects of Windows cannot hold. The prefix is a
# Windows path, because OpenSSL compiles its default places into the DLL:
# the CA file is OPENSSLDIR/cert.pem = C:/OpenSSL/ssl/cert.pem and the CA
# folder C:/OpenSSL/ssl/certs, overridden at run time by the environment
# variables SSL_CERT_FILE and SSL_CERT_DIR. Nothing is installed there; the
# files are taken from the build tree.
openssl_options=(mingw shared no-asm no-tests no-legacy no-engine no-module --prefix=C:/OpenSSL
  --libdir=lib --cross-compile-prefix=$host_triplet-)
build_openssl() {
  local out="$deps/openssl" key="openssl $openssl_version ${openssl_options[*]}" start=$SECONDS
  if up_to_date "$out" "$key"; then return 0; fi
  say "building OpenSSL $openssl_version (-j $jobs)"
  rm -rf "$out" "$work/openssl"
  mkdir -p "$work/openssl" "$out/bin" "$out/lib" "$out/include"
  (
    cd "$work/openssl"
    perl "$openssl_src/Configure" "${openssl_options[@]}" >configure.log 2>&1 ||
      { tail -n 30 configure.log >&2; exit 1; }
    make -j "$jobs" build_libs >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
  )
  cp "$work/openssl"/libcrypto-3.dll "$work/openssl"/libssl-3.dll "$out/bin/"
  cp "$work/openssl"/libcrypto.dll.a "$work/openssl"/libssl.dll.a "$out/lib/"
  cp -r "$openssl_src/include/openssl" "$out/include/"
  cp "$work/openssl"/include/openssl/*.h "$out/include/openssl/"
  echo "$((SECONDS - start))" >"$out/BUILD-SECONDS"
  echo "$key" >"$out/BUILD-KEY"
  rm -rf "$work/openssl"
}

# --- curl ---------------------------------------------------------------------
# curl's CMake build from the same Debian source (its autotools files would
# have to be regenerated first: Debian's patches touch configure.ac). HTTP
# and HTTPS only, no curl program, no manual, no compression, IDN, PSL or
# SSH libraries.
curl_common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DHTTP_ONLY=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF
  -DCURL_USE_GSSAPI=OFF -DENABLE_UNICODE=OFF
  -DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc -DCMAKE_C_FLAGS=-static-libgcc)
build_curl() {  # backend
  local backend="$1" out="$deps/libcurl-$1" options key start=$SECONDS
  case "$backend" in
    schannel) options=(-DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF) ;;
    # No CA file or folder is compiled in; OpenSSL's own defaults apply
    # (see build_openssl above).
    openssl) options=(-DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_INCLUDE_DIR="$deps/openssl/include"
      -DOPENSSL_CRYPTO_LIBRARY="$deps/openssl/lib/libcrypto.dll.a" -DOPENSSL_SSL_LIBRARY="$deps/openssl/lib/libssl.dll.a"
      -DLIB_EAY="$deps/openssl/lib/libcrypto.dll.a" -DSSL_EAY="$deps/openssl/lib/libssl.dll.a" -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=ON) ;;
  esac
  key="curl $curl_version ${curl_common[*]} ${options[*]}"
  [ "$backend" = openssl ] && key+=" with openssl $openssl_version"
  if up_to_date "$out" "$key"; then return 0; fi
  say "building libcurl $curl_version with $backend (-j $jobs)"
  rm -rf "$out" "$work/curl-$backend"
  cmake -S "$curl_src" -B "$work/curl-$backend" "${curl_common[@]}" "${options[@]}" \
    >"$work/curl-$backend.configure.log" 2>&1 || { tail -n 40 "$work/curl-$backend.configure.log" >&2; exit 1; }
  cmake --build "$work/curl-$backend" -j "$jobs" --target libcurl \
    >"$work/curl-$backend.make.log" 2>&1 || { tail -n 40 "$work/curl-$backend.make.log" >&2; exit 1; }
  mkdir -p "$out/bin" "$out/lib" "$out/include"
  cp "$work/curl-$backend"/lib/libcurl.dll "$out/bin/"
  cp "$work/curl-$backend"/lib/libcurl.dll.a "$out/lib/"
  cp -r "$curl_src/include/curl" "$out/include/"
  [ "$backend" = openssl ] && cp "$deps/openssl"/bin/*.dll "$out/bin/"
  check_imports "$out/bin"
  {
    echo "libcurl $curl_version (Debian source package curl), TLS: $backend"
    [ "$backend" = openssl ] && echo "OpenSSL $openssl_version (Debian source package openssl), built in $(cat "$deps/openssl/BUILD-SECONDS") s"
    echo "curl build options: ${curl_common[*]} ${options[*]}"
    [ "$backend" = openssl ] && echo "OpenSSL Configure: ${openssl_options[*]}"
    echo "libcurl built in $((SECONDS - start)) s with -j $jobs"
    echo "bin/: $(cd "$out/bin" && echo *.dll)"
  } >"$out/BUILD-INFO"
  echo "$key" >"$out/BUILD-KEY"
  rm -rf "$work/curl-$backend" "$work/curl-$backend".*.log
}

total=$SECONDS
for b in "${backends[@]}"; do
  [ "$b" = openssl ] && build_openssl
  build_curl "$b"
done
say "done in $((SECONDS - total)) s"
for b in "${backends[@]}"; do echo "$deps/libcurl-$b/bin"; done
