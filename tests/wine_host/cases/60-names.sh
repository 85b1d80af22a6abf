# Paths that Windows would not open as a file of that name: a device's name
# (AUX, COM1, CON, NUL, with or without an extension), a name that ends in a
# dot or a blank (which Windows drops, so that the lock file and the file
# would differ), and a folder. Each is refused at start with exit status 2
# and the reason, and leaves nothing in the case's folder: no file, no lock
# file, no journal.

# name_case TEXT ARGS...: kalvenor-host.exe --server 127.0.0.1 --once ARGS
# exits 2, says TEXT, and the case's folder holds afterwards what it held
# before (a folder.db made for the case of a folder). An @ in ARGS stands
# for the case's folder as Windows names it.
name_case() {
  local text="$1" status=0 before after arg
  shift
  local args=()
  for arg in "$@"; do args+=("${arg//@/"$win_path"}"); done
  set -- "${args[@]}"
  mkdir "$win_dir/folder.db"
  before="$(cd "$win_dir" && ls -A)"
  # Bounded by run_bounded: a host that waited on a device would time out.
  win --server 127.0.0.1 --once "$@" >"$case_dir/usage.out" 2>&1 || status=$?
  after="$(cd "$win_dir" && ls -A)"
  if [ "$status" != 2 ] || ! grep -qF -- "$text" "$case_dir/usage.out"; then
    fail "exit $status, expected 2 with '$text': $(head -n 2 "$case_dir/usage.out")"
  fi
  if [ "$after" != "$before" ]; then fail "left behind: $(echo "$after" | tr '\n' ' ')"; fi
  pass "exit 2, '$text', nothing left behind"
}

add_case name-aux-db name_case '--db names the Windows device AUX, not a file' --db '@\aux.db'
add_case name-com1-db name_case '--db names the Windows device COM1, not a file' --db com1.db
add_case name-aux-csv name_case '--calls names the Windows device AUX, not a file' --calls '@\aux.csv'
add_case name-aux-log name_case '--log names the Windows device AUX, not a file' --log '@\aux.log'
add_case name-con name_case '--calls names the Windows device CON, not a file' --calls CON
add_case name-nul name_case '--log names the Windows device NUL, not a file' --log NUL
add_case name-nul-trace name_case '--trace names the Windows device NUL, not a file' --trace nul.bin
add_case name-lpt1-metrics name_case '--metrics names the Windows device LPT1, not a file' --metrics 'Lpt1 .prom'
add_case name-dot name_case '--db ends in a dot or a blank, which Windows drops' --db dot.db.
add_case name-blank name_case '--db ends in a dot or a blank, which Windows drops' --db 'blank.db '
add_case name-blank-log name_case '--log ends in a dot or a blank, which Windows drops' --log 'host.log '
add_case name-pipe name_case '--calls is in the device namespace \\.\ of Windows' --calls '\\.\pipe\kalvenor'
add_case name-folder name_case 'cannot open the database folder.db: it is a directory, not a regular file' \
  --db folder.db
