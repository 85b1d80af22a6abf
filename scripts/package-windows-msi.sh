#!/usr/bin/env bash
# Builds the Windows installer kalvenor-host.msi from the folder that
# scripts/package-windows.sh makes (which runs this script as its last step),
# with wixl of Debian's msitools and packaging/windows/kalvenor-host.wxs:
# the folder into Program Files\Kalvenor, and the Windows service registered
# by kalvenor-host.exe --install-service when SERVICE_OPTIONS is given
# (docs/windows.md, README.txt).
#
# wixl writes every custom action as immediate or deferred; the one that
# removes the service again when a later step of the installation fails must
# be a rollback action, and its type is set here with msibuild.
#
# Usage: bash scripts/package-windows-msi.sh [FOLDER]
#        FOLDER defaults to build/windows-package/kalvenor-host; the MSI is
#        written beside it. Prints the MSI's path last.
set -euo pipefail
root="${KALVENOR_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
say() { echo "package-windows-msi: $*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
source "$root/scripts/lib/debian-source.sh"
install_missing wixl msitools

folder="$(cd "${1:-$root/build/windows-package/kalvenor-host}" && pwd)"
for file in kalvenor-host.exe Kalvenor.dll libcurl.dll aoc-sim.exe README.txt BUILD-INFO.txt include/kalvenor.h \
  include/kalvenor_texts.h; do
  [ -f "$folder/$file" ] || { say "$folder holds no $file (run scripts/package-windows.sh)"; exit 1; }
done
version="$(sed -n 's/^project(Kalvenor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
msi="$(dirname "$folder")/kalvenor-host.msi"
rm -f "$msi"
# wixl finds a file's Source relative to the current folder only.
(cd "$folder" && wixl -a x86 -D Version="$version" -D SourceDir=. -o "$msi" "$root/packaging/windows/kalvenor-host.wxs")
# 18 (the program of a file, with a command line) + 64 (its exit status
# ignored) + 256 (rollback) + 1024 (in the script) + 2048 (as the system).
rollback_type=$((18 + 64 + 256 + 1024 + 2048))
msibuild "$msi" -q "UPDATE \`CustomAction\` SET \`Type\` = $rollback_type WHERE \`Action\` = 'UndoInstallService'"
if ! msiinfo export "$msi" CustomAction | grep -q "^UndoInstallService	$rollback_type	"; then
  say "the rollback action's type was not set"
  exit 1
fi
# The file table must name every file of the folder (the programs, the DLLs,
# the texts and the headers).
files="$(msiinfo export "$msi" File | tail -n +4 | cut -f 3 | sort | tr '\n' ' ')"
say "$msi ($(stat -c %s "$msi") bytes): $files"
echo "$msi"
