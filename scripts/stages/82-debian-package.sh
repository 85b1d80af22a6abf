#!/usr/bin/env bash
# The Debian packages: built with dpkg-buildpackage (scripts/package-debian.sh,
# into build/debian/), lintian with no error and no warning that is not
# overridden with its reason, and piuparts in a Debian 12 chroot: install and
# purge, and an upgrade from the same tree built as the version just below
# (scripts/piuparts.sh). The chroots need root.
. "$(dirname "$0")/../lib/stage.sh"

[ "$(id -u)" -eq 0 ] || stage_cannot_run "piuparts makes chroots and needs root"
bash scripts/piuparts.sh
