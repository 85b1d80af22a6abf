#!/usr/bin/env bash
# Windows under Wine: the cross-built Kalvenor.dll is run by a Windows host
# that knows only the raw record layout, with a test stand-in of libcurl
# that replays scripted transfers; the same scripts run against the Linux
# module (x86-64 and i386, the stand-in preloaded), and the recordings must
# agree byte for byte, the logged date-times aside (they go to .times files).
# A committed file under tests/wine/differences/ lists the lines where a
# script may differ, with the reason; no other difference is accepted.
#
# When Wine cannot start here the stage fails under CI=true, and is
# skipped (and listed as skipped) otherwise.
. "$(dirname "$0")/../lib/stage.sh"
root="$KALVENOR_ROOT"
jobs="$KALVENOR_JOBS"

wine_dir="$root/tests/wine"
out="$root/build/wine-run"

# --- Wine, one private prefix per run, booting beside the builds --------
. "$root/scripts/lib/wine.sh"
wine_begin "$out"
mkdir -p "$out/win" "$out/rec"
trap wine_stop EXIT

# --- Builds ---------------------------------------------------------------
build_wine_targets
wine_ready

# The Windows run folder: the module, the stand-in under the name of the
# DLL the module imports libcurl from, and the host.
dll="build/wine-win/bin/Kalvenor.dll"
curl_dll="$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: \(.*curl.*\)$/\1/Ip' | head -n 1)"
if [ -z "$curl_dll" ]; then
  echo "stage 70: $dll imports no libcurl DLL" >&2
  exit 1
fi
cp "$dll" "$out/win/Kalvenor.dll"
cp build/wine-host-win/libcurl.dll "$out/win/$curl_dll"
cp build/wine-host-win/recording_host.exe "$out/win/"
echo "stage 70: Kalvenor.dll imports $curl_dll; the stand-in takes its place"

# --- Runs -----------------------------------------------------------------
# run TARGET SCRIPT RECORDING: the host's exit status. The local time
# before and after the run goes to RECORDING.window, for check_times.
run() {
  local target="$1" script="$2" recording="$3" status=0
  date '+%Y-%m-%d %H:%M:%S' >"$recording.window"
  case "$target" in
    wine)
      timeout 120 wine "$out/win/recording_host.exe" "Z:$out/win/Kalvenor.dll" "Z:$script" \
        "Z:$recording" >"$recording.log" 2>&1 || status=$?
      ;;
    linux64 | linux32)
      LD_PRELOAD="$root/build/wine-host-$target/libkalvenor_curl_standin.so" \
        timeout 60 "build/wine-host-$target/recording_host" "build/wine-$target/bin/Kalvenor.so" \
        "$script" "$recording" >"$recording.log" 2>&1 || status=$?
      ;;
  esac
  date '+%Y-%m-%d %H:%M:%S' >>"$recording.window"
  return "$status"
}

failed=0
report() { printf '  %-18s %s\n' "$1" "$2"; }

echo "stage 70: scripts (recordings in $out/rec)"
for script in "$wine_dir"/scripts/*.txt; do
  name="$(basename "$script" .txt)"
  ok=1
  for target in linux64 linux32 wine; do
    status=0
    run "$target" "$script" "$out/rec/$name.$target.txt" || status=$?
    if [ "$status" != 0 ]; then
      report "$name" "FAILED on $target (exit $status):"
      sed 's/^/      /' "$out/rec/$name.$target.txt.log" | tail -n 20
      ok=0
    elif ! times="$(check_times "$out/rec/$name.$target.txt")"; then
      report "$name" "FAILED on $target: logged date-times:"
      printf '%s\n' "$times" | head -n 5 | sed 's/^/      /'
      ok=0
    fi
  done
  if [ "$ok" = 1 ] && ! cmp -s "$out/rec/$name.linux64.txt" "$out/rec/$name.linux32.txt"; then
    report "$name" "FAILED: the x86-64 and i386 Linux recordings differ:"
    diff "$out/rec/$name.linux64.txt" "$out/rec/$name.linux32.txt" | head -n 40 | sed 's/^/      /'
    ok=0
  fi
  if [ "$ok" = 1 ]; then
    listed="$wine_dir/differences/$name.txt"
    actual="$(diff "$out/rec/$name.linux64.txt" "$out/rec/$name.wine.txt" || true)"
    if [ -f "$listed" ]; then
      expected="$(grep -v '^#' "$listed")"
      if [ "$actual" = "$expected" ]; then
        report "$name" "ok: differs from Linux exactly as listed in differences/$name.txt ($(grep -c '^[<>]' <<<"$expected") lines)"
      else
        report "$name" "FAILED: Wine and Linux differ otherwise than differences/$name.txt lists:"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | head -n 40 | sed 's/^/      /'
        ok=0
      fi
    elif [ -n "$actual" ]; then
      report "$name" "FAILED: the Wine and Linux recordings differ:"
      printf '%s\n' "$actual" | head -n 40 | sed 's/^/      /'
      ok=0
    else
      report "$name" "ok: $(wc -l <"$out/rec/$name.wine.txt") lines, equal byte for byte on Wine, x86-64 and i386"
    fi
  fi
  [ "$ok" = 1 ] || failed=$((failed + 1))
done

# The harness itself: scripts that must fail, each with the exit status it
# names, on Linux and on Wine.
echo "stage 70: checks that must fail"
for script in "$wine_dir"/must-fail/*.txt; do
  name="$(basename "$script" .txt)"
  want="$(sed -n 's/^# expected exit status: \([0-9]*\)$/\1/p' "$script")"
  for target in linux64 wine; do
    status=0
    run "$target" "$script" "$out/rec/must-fail.$name.$target.txt" || status=$?
    if [ "$status" = "$want" ]; then
      report "$name" "ok on $target: exit $status"
    else
      report "$name" "FAILED on $target: exit $status, expected $want"
      sed 's/^/      /' "$out/rec/must-fail.$name.$target.txt.log" | tail -n 10
      failed=$((failed + 1))
    fi
  done
done

if [ "$failed" -ne 0 ]; then
  echo "stage 70: $failed failed"
  exit 1
fi
echo "stage 70: all recordings agree"
