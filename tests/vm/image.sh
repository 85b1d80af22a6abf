#!/usr/bin/env bash
# Builds the test machine's disk image with Debian's own tools, or finds it
# built: Debian 12 with systemd, a kernel and the libraries the host and the
# simulator link, from the mirror this machine's apt uses. The image is kept
# under build/vm/image-HASH/, HASH being that of this recipe (this file, the
# boot hook and the mirror lines), so a changed recipe builds a new one and
# the old one is removed. Prints the image's folder, which holds
#   root.img      the root file system (ext4, raw), never written by a test:
#                 each run boots a copy-on-write overlay of it
#   vmlinuz, initrd.img   the image's own kernel and initramfs, for -kernel
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="${KALVENOR_ROOT:-$(cd "$here/../.." && pwd)}"
out="$root/build/vm"

# The guest gets no network: everything it runs must be in the image. The
# host's and the simulator's libraries (readelf -d of build/native/bin),
# systemd, a kernel, sqlite3 for the checks, adduser and apt for the package.
packages=(
  systemd systemd-sysv udev dbus linux-image-amd64 initramfs-tools
  libcurl4 libsqlite3-0 libpq5 libsystemd0 libcpp-httplib0.11 libstdc++6
  sqlite3 e2fsprogs util-linux procps kmod adduser apt ca-certificates
)

# The Debian entries of this machine's apt sources, as one-line entries.
mirror_lines() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris ~ /debian/) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) if (s[j] ~ /^bookworm/) print "deb " u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
      END { flush() }
    ' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]+[^[:space:]]*debian[^[:space:]]*[[:space:]]+bookworm' "$f" || true
  done
}

mirrors="$(mirror_lines | sort -u)"
if [ -z "$mirrors" ]; then
  echo "vm image: no Debian bookworm entry in /etc/apt/sources.list*" >&2
  exit 1
fi
hash="$({ cat "${BASH_SOURCE[0]}" "$here/guest/kalvenor-vm-boot" "$here/guest/kalvenor-vm.service"; echo "$mirrors"; } |
  sha256sum | cut -c1-16)"
image="$out/image-$hash"
if [ -f "$image/.complete" ]; then
  echo "$image"
  exit 0
fi

echo "vm image: building $image (mmdebstrap, Debian 12)" >&2
mkdir -p "$out"
rm -rf "$image.tmp"
mkdir -p "$image.tmp"
tree="$image.tmp/tree"
# The boot hook and its unit go in by mmdebstrap's customize hooks; the
# root has no password and no getty is started: the machine is driven by
# the test payload alone.
mmdebstrap --variant=minbase --include="$(IFS=,; echo "${packages[*]}")" \
  --aptopt='Acquire::Retries "3"' \
  --customize-hook='echo kalvenor-vm >"$1/etc/hostname"' \
  --customize-hook="install -m 0755 '$here/guest/kalvenor-vm-boot' \"\$1/usr/local/sbin/kalvenor-vm-boot\"" \
  --customize-hook="install -m 0644 '$here/guest/kalvenor-vm.service' \"\$1/etc/systemd/system/kalvenor-vm.service\"" \
  --customize-hook='chroot "$1" systemctl enable kalvenor-vm.service' \
  --customize-hook='chroot "$1" systemctl mask serial-getty@ttyS0.service getty@tty1.service apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer' \
  --customize-hook='printf "/dev/vda / ext4 defaults 0 1\n" >"$1/etc/fstab"' \
  --customize-hook='rm -f "$1"/etc/apt/apt.conf.d/99mmdebstrap' \
  bookworm "$tree" - <<<"$mirrors" >"$image.tmp/mmdebstrap.log" 2>&1 || {
  echo "vm image: mmdebstrap failed; the end of its log:" >&2
  tail -n 30 "$image.tmp/mmdebstrap.log" >&2
  exit 1
}
cp "$(ls "$tree"/boot/vmlinuz-* | sort -V | tail -n 1)" "$image.tmp/vmlinuz"
cp "$(ls "$tree"/boot/initrd.img-* | sort -V | tail -n 1)" "$image.tmp/initrd.img"
# mke2fs copies the tree in: no loop device, no mount.
mke2fs -q -t ext4 -L kalvenor-root -d "$tree" "$image.tmp/root.img" 3G >&2
rm -rf "$tree"
touch "$image.tmp/.complete"
for old in "$out"/image-*; do
  [ -d "$old" ] && [ "$old" != "$image.tmp" ] && rm -rf "$old"
done
mv "$image.tmp" "$image"
echo "$image"
