# Drives the test machine (sourced, not run): qemu-system-x86_64 under plain
# emulation (TCG) with no network at all, booted from the image that
# image.sh builds. Gives:
#   vm_root               the repository's root (KALVENOR_ROOT, else found)
#   vm_setup WORK IMAGE   a run's folder: a copy-on-write overlay of the
#                         image's root, an empty data disk (ext4, 256 MiB)
#                         for the power cuts, a small disk (ext4, 8 MiB) for
#                         the full-disk check, and WORK/payload, shared read
#                         only with the machine (9p): the runner fills it
#   vm_prepare WORK BIN   the image (image.sh builds it when needed), then
#                         vm_setup, and the payload: BIN's kalvenor-host,
#                         aoc-sim and Kalvenor.so, the guest's scripts
#   vm_boot NAME PLAN...  boots with PLAN's lines as WORK/payload/plan; the
#                         kernel's console goes to WORK/NAME.console, the
#                         payload's lines (second serial line) to
#                         WORK/NAME.lines; waits for "VM-READY"
#   vm_wait REGEX SECONDS waits for a payload line matching REGEX after the
#                         last one waited for; sets vm_line to it. Fails,
#                         with the ends of both logs, when the machine ends
#                         or SECONDS pass first
#   vm_cut                the power cut: kill -9 of qemu, at once
#   vm_end SECONDS        waits for "VM-END", then for qemu to end; sets
#                         vm_status to the payload's status
#   vm_results NAME       the "RESULT NAME KEY VALUE" lines of the last
#                         boot as KEY VALUE lines
# Every wait is on a line of the serial log or on the process, each with a
# bound. The disks take the guest's flushes through to this machine's files
# (cache=writeback) while what the guest holds in memory dies with qemu.

vm_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vm_root="${KALVENOR_ROOT:-$(cd "$vm_here/../.." && pwd)}"

vm_setup() {
  vm_work="$1"
  vm_image="$2"
  rm -rf "$vm_work"
  mkdir -p "$vm_work/payload/bin"
  qemu-img create -q -f qcow2 -F raw -b "$vm_image/root.img" "$vm_work/root.qcow2"
  mke2fs -q -t ext4 -L kalvenor-data "$vm_work/data.img" 256M
  # No blocks reserved for root: "full" means full for every user.
  mke2fs -q -t ext4 -m 0 -L kalvenor-small "$vm_work/small.img" 8M
  vm_pid=""
}

vm_prepare() {
  local image
  image="$(bash "$vm_here/image.sh")"
  vm_setup "$1" "$image"
  cp "$2/kalvenor-host" "$2/aoc-sim" "$2/Kalvenor.so" "$vm_work/payload/bin/"
  cp "$vm_here/guest/guest.sh" "$vm_here/guest/systemd-checks.sh" "$vm_work/payload/"
}

vm_boot() {
  vm_name="$1"
  shift
  printf '%s\n' "$@" >"$vm_work/payload/plan"
  vm_lines="$vm_work/$vm_name.lines"
  vm_console="$vm_work/$vm_name.console"
  : >"$vm_lines"
  : >"$vm_console"
  vm_seen=0
  local cpus="${KALVENOR_VM_CPUS:-2}"
  qemu-system-x86_64 -accel tcg -cpu max -smp "$cpus" -m 1024 \
    -nodefaults -display none -no-reboot -nic none \
    -kernel "$vm_image/vmlinuz" -initrd "$vm_image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 systemd.show_status=0 loglevel=4" \
    -drive "file=$vm_work/root.qcow2,format=qcow2,if=virtio,cache=writeback" \
    -drive "file=$vm_work/data.img,format=raw,if=virtio,cache=writeback" \
    -drive "file=$vm_work/small.img,format=raw,if=virtio,cache=writeback" \
    -virtfs "local,path=$vm_work/payload,mount_tag=payload,security_model=none,readonly=on" \
    -serial "file:$vm_console" -serial "file:$vm_lines" \
    </dev/null >"$vm_work/$vm_name.qemu" 2>&1 &
  vm_pid=$!
  vm_boot_start=$SECONDS
  vm_wait '^VM-READY' "${KALVENOR_VM_BOOT_SECONDS:-400}" || return 1
  echo "vm: $vm_name: booted in $((SECONDS - vm_boot_start)) s ($vm_line)"
}

vm_show_logs() {
  echo "vm: $vm_name: the end of the kernel console ($vm_console):" >&2
  tail -n 15 "$vm_console" | tr -d '\r' | sed 's/^/  /' >&2
  echo "vm: $vm_name: the end of the payload's lines ($vm_lines):" >&2
  tail -n 25 "$vm_lines" | tr -d '\r' | sed 's/^/  /' >&2
  [ -s "$vm_work/$vm_name.qemu" ] && sed 's/^/  qemu: /' "$vm_work/$vm_name.qemu" >&2
  return 0
}

# A line counts once it is whole (its line end written); the serial line
# may end lines in CR LF.
vm_wait() {
  local regex="$1" limit=$((SECONDS + $2)) hit n
  while :; do
    hit="$(tail -n +"$((vm_seen + 1))" "$vm_lines" | grep -n -m 1 -E -- "$regex" || true)"
    if [ -n "$hit" ]; then
      n="${hit%%:*}"
      if [ "$(tail -n +"$((vm_seen + 1))" "$vm_lines" | head -n "$n" | wc -l)" -ge "$n" ]; then
        vm_seen=$((vm_seen + n))
        vm_line="${hit#*:}"
        vm_line="${vm_line%$'\r'}"
        return 0
      fi
    fi
    if ! kill -0 "$vm_pid" 2>/dev/null; then
      echo "vm: $vm_name: the machine ended before a line matching /$regex/" >&2
      vm_show_logs
      return 1
    fi
    if [ "$SECONDS" -ge "$limit" ]; then
      echo "vm: $vm_name: no line matching /$regex/ within $2 s" >&2
      vm_show_logs
      vm_cut
      return 1
    fi
    sleep 0.02
  done
}

vm_cut() {
  [ -n "$vm_pid" ] || return 0
  kill -9 "$vm_pid" 2>/dev/null || true
  wait "$vm_pid" 2>/dev/null || true
  vm_pid=""
}

vm_end() {
  vm_wait '^VM-END' "$1" || return 1
  vm_status="$(awk '{ print $2 }' <<<"$vm_line")"
  local limit=$((SECONDS + 60))
  while kill -0 "$vm_pid" 2>/dev/null && [ "$SECONDS" -lt "$limit" ]; do sleep 0.1; done
  vm_cut
  echo "vm: $vm_name: ended with status $vm_status after $((SECONDS - vm_boot_start)) s"
}

vm_results() {
  tr -d '\r' <"$vm_lines" | awk -v n="$1" '$1 == "RESULT" && $2 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

vm_result() { vm_results "$1" | awk -v k="$2" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }'; }
