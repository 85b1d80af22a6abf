# Shared by the stages that run Windows programs under Wine (sourced, not
# run, after scripts/lib/stage.sh). The caller sets root and jobs first, and
# sim and out before start_sim. Gives:
#   wine_begin OUT          stage_cannot_run when Wine cannot start here (the
#                           stage fails under CI=true, is skipped otherwise);
#                           otherwise empties OUT, makes OUT/prefix
#                           a private headless prefix and starts its first
#                           boot in the background, so builds can run beside it
#   wine_ready              waits for that boot; stage_cannot_run when it failed; checks
#                           that drive Z: is /; keeps the prefix's wineserver
#                           running until wine_stop
#   wine_stop               ends the prefix's wineserver (for an EXIT trap)
#   build_windows_package   scripts/package-windows.sh schannel (the zip and
#                           the MSI), its output in "$out/package.log"; the
#                           stage fails when it does
#   build_wine_targets      the module for win, linux64 and linux32, and the
#                           recording host of tests/wine beside each, in
#                           build/wine-NAME and build/wine-host-NAME
#   check_times RECORDING   every date-time in RECORDING.times is valid and lies
#                           within the local-time window in RECORDING.window
#   start_sim ARGS...       starts "$sim" (aoc-sim, or a function that runs
#                           aoc-sim.exe) with ARGS in the background,
#                           its errors in "$out/sim.log"; sets sim_pid and
#                           sim_url (the URL it prints); stops the stage when
#                           the simulator does not start
#   stop_sim                stops the simulator that start_sim started, once

wine_begin() {
  local out="$1"
  if ! command -v wine >/dev/null 2>&1 || ! wine --version >/dev/null 2>&1; then
    stage_cannot_run "wine cannot start on this machine (wine --version failed)"
  fi
  rm -rf "$out"
  mkdir -p "$out/prefix"
  export WINEPREFIX="$out/prefix"
  export WINEDEBUG=-all
  # Headless: no display, and no offer to install Mono or Gecko.
  unset DISPLAY WAYLAND_DISPLAY
  export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
  wine_boot_log="$out/wineboot.log"
  (timeout 300 wineboot -i && timeout 60 wineserver -w) >"$wine_boot_log" 2>&1 &
  wine_boot_pid=$!
}

wine_ready() {
  local status=0
  wait "$wine_boot_pid" || status=$?
  if [ "$status" != 0 ]; then
    stage_cannot_run "wine cannot start here (wineboot failed or timed out; see $wine_boot_log)"
  fi
  if [ "$(readlink "$WINEPREFIX/dosdevices/z:" 2>/dev/null)" != "/" ]; then
    echo "$stage: the Wine prefix has no drive Z: for /" >&2
    exit 1
  fi
  # One wineserver for the whole stage: without it each program's server
  # shuts down a few seconds after the program ends, and a program that
  # starts in that moment fails to connect ("recvmsg: Connection reset by
  # peer").
  wineserver -p
  echo "$stage: $(wine --version), prefix $WINEPREFIX"
}

wine_stop() { wineserver -k >/dev/null 2>&1 || true; }

build_windows_package() {
  bash "$root/scripts/package-windows.sh" schannel >"$out/package.log" 2>&1 || {
    tail -n 30 "$out/package.log"
    echo "$stage: the Windows package failed to build"
    exit 1
  }
}

# The module alone from the main project (presets mingw, module and
# module-i386), and the recording host with the libcurl stand-in from
# tests/wine (its own presets, of the same toolchains and build type).
build_wine_targets() {
  local name preset
  for name in win linux64 linux32; do
    case "$name" in
      win) preset=mingw ;;
      linux64) preset=module ;;
      linux32) preset=module-i386 ;;
    esac
    (cd "$root" && cmake --preset "$preset-strict" -B build/wine-$name >/dev/null)
    cmake --build "$root/build/wine-$name" --target Kalvenor -j "$jobs" >/dev/null
    (cd "$root/tests/wine" && cmake --preset "$name-strict" >/dev/null)
    cmake --build "$root/build/wine-host-$name" -j "$jobs" >/dev/null
  done
}

# The module's clock (GetLocalTime on Windows, localtime_r on Linux) must
# give the same local time as the system: every logged date-time lies in
# the window of local time that the caller wrote around the run.
check_times() {
  awk -v window="$1.window" '
    BEGIN { getline first <window; getline last <window }
    {
      if (match($0, /\{[0-9-]+ [0-9:]+\}\/0$/) == 0) { print "not a valid date-time: " $0; bad = 1; next }
      t = substr($0, RSTART + 1, 19)
      if (t < first || t > last) { print t " lies outside " first " to " last; bad = 1 }
    }
    END { exit bad }' "$1.times"
}

# aoc-sim through scripts/lib/aoc-sim.sh, with the stage's messages.
. "$root/scripts/lib/aoc-sim.sh"
start_sim() {
  aoc_sim_start "$sim" "$out/sim.log" "$@" || { echo "$stage: aoc-sim did not start" >&2; exit 1; }
}

stop_sim() { aoc_sim_stop; }
