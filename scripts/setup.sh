#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and the
# decimal-comma locale the tests use. Safe to run again: it only installs
# what is missing. Runs apt-get through sudo when not root.
set -euo pipefail

# apt_locked, install_missing and SUDO: one apt-get at a time on the machine.
. "$(dirname "$0")/lib/debian-source.sh"
say() { echo "setup: $*"; }

native=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libsqlite3-dev
  clang libclang-rt-14-dev llvm
  debhelper fakeroot help2man lintian piuparts mmdebstrap
  locales faketime valgrind iproute2 util-linux procps time
  g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686
  dpkg-dev make perl tcl sqlite3 zip unzip
  libpq-dev postgresql-15
  libsystemd-dev systemd prometheus
  gcc-mingw-w64-i686 msitools wixl
  curl
  qemu-system-x86 qemu-utils e2fsprogs
)
foreign=(
  libcurl4-openssl-dev:i386 libgtest-dev:i386 libcpp-httplib-dev:i386 libssl-dev:i386
  wine wine32:i386
)

# The :i386 packages need the architecture before apt can see them.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
install_missing "${native[@]}" "${foreign[@]}"

# hr_HR.UTF-8 gives the tests a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^hr_HR\.utf-\?8$'; then
  echo "setup: generating hr_HR.UTF-8"
  if ! grep -q '^hr_HR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'hr_HR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
# The PostgreSQL tests start their own server, which refuses to run as root:
# as root they run it as this unprivileged system user.
if ! id -u kalvenor-pg >/dev/null 2>&1; then
  echo "setup: adding the system user kalvenor-pg"
  $SUDO useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin kalvenor-pg
fi
echo "setup: done"
