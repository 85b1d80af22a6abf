#!/usr/bin/env bash
# Windows under Wine with a real libcurl: the cross-built Kalvenor.dll beside
# libcurl.dll built from Debian's curl source (scripts/build-windows-libcurl.sh,
# once with Schannel and once with OpenSSL), run by the Windows recording
# host on real sockets of 127.0.0.1 against aoc-sim. The same cases run with
# the Linux Kalvenor.so (x86-64 and i386) and the system's libcurl, and the
# recordings must be equal byte for byte, but for the value of a Date header
# (and, over TLS, the trace, which holds the handshake's random bytes).
# Then the module without libcurl.dll beside it: the host's LoadLibrary must
# fail, and nothing of the module may run.
#
# The cases are tests/wine/network/*.txt (see tests/wine/network/README.md).
# When Wine cannot start here the stage fails under CI=true, and is
# skipped (and listed as skipped) otherwise.
. "$(dirname "$0")/../lib/stage.sh"
root="$KALVENOR_ROOT"
jobs="$KALVENOR_JOBS"
stage_start=$SECONDS

cases_dir="$root/tests/wine/network"
out="$root/build/wine-real-run"

# --- Wine, one private prefix per run, booting beside the builds --------
. "$root/scripts/lib/wine.sh"
wine_begin "$out"
mkdir -p "$out/rec" "$out/cases" "$out/certs"
# OpenSSL reads its trust store from these when they are set (Wine hands the
# environment to Windows programs, and a Unix path resolves on the current
# drive, Z:): the cases set them themselves.
unset SSL_CERT_FILE SSL_CERT_DIR
sim_pid=""
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  wine_stop
}
trap cleanup EXIT

# --- Builds ---------------------------------------------------------------
build_start=$SECONDS
# These DLLs are built only to test the module against real libcurl builds
# on 127.0.0.1 and are never shipped, so an OpenSSL source older than the
# installed security release (the archive may not deliver the newest yet) is
# taken here; scripts/package-windows.sh openssl still refuses it.
KALVENOR_ALLOW_OLDER_OPENSSL=1 bash scripts/build-windows-libcurl.sh schannel openssl >"$out/libcurl-build.log" 2>&1 || {
  tail -n 40 "$out/libcurl-build.log"
  echo "stage 75: the libcurl build failed"
  exit 1
}
libcurl_seconds=$((SECONDS - build_start))
deps="$root/build/win-deps"
echo "stage 75: libcurl builds ready in $libcurl_seconds s (build/win-deps, times of their first build):"
for backend in schannel openssl; do sed 's/^/  /' "$deps/libcurl-$backend/BUILD-INFO" | grep -v ' options: \| Configure: '; done

# The module for each target and the recording host, in the folders stage 70
# uses (the same options, so either stage reuses the other's builds), and
# aoc-sim from a tools-only build.
build_wine_targets
cmake --preset tools-strict -B build/wine-sim >/dev/null
cmake --build build/wine-sim -j "$jobs" --target aoc-sim >/dev/null
sim="$root/build/wine-sim/bin/aoc-sim"
echo "stage 75: all builds ready after $((SECONDS - stage_start)) s"

wine_ready

# One run folder per TLS backend: the module, the host, and the libcurl
# build's bin/ folder as it is, under the DLL name the module imports.
dll="build/wine-win/bin/Kalvenor.dll"
curl_dll="$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: \(.*curl.*\)$/\1/Ip' | head -n 1)"
[ -n "$curl_dll" ] || { echo "stage 75: $dll imports no libcurl DLL" >&2; exit 1; }
# Two more folders: one without any libcurl DLL, one with the OpenSSL
# build's libcurl.dll but without the OpenSSL DLLs it needs.
for backend in schannel openssl missing missing-tls; do
  mkdir -p "$out/$backend"
  cp "$dll" build/wine-host-win/recording_host.exe "$out/$backend/"
  case "$backend" in
    missing) continue ;;
    missing-tls) cp "$deps/libcurl-openssl/bin/libcurl.dll" "$out/$backend/" ;;
    *) cp "$deps/libcurl-$backend"/bin/*.dll "$out/$backend/" ;;
  esac
  [ "$curl_dll" = libcurl.dll ] || mv "$out/$backend/libcurl.dll" "$out/$backend/$curl_dll"
done

# --- Test certificates ----------------------------------------------------
# A test CA and, signed by it, the server's certificate for 127.0.0.1 and
# one for other names only; a second CA that nobody trusts signs a
# certificate for 127.0.0.1.
certs="$out/certs"
make_ca() {  # name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=Kalvenor test CA $1" -keyout "$certs/$1.key" -out "$certs/$1.pem" 2>/dev/null
}
make_server() {  # name ca subjectAltName
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=aoc test server" \
    -keyout "$certs/$1.key" -out "$certs/$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$certs/$1.ext"
  openssl x509 -req -in "$certs/$1.csr" -CA "$certs/$2.pem" -CAkey "$certs/$2.key" -CAcreateserial \
    -days 30 -extfile "$certs/$1.ext" -out "$certs/$1.pem" 2>/dev/null
}
make_ca ca
make_ca stranger-ca
make_server trusted ca "IP:127.0.0.1"
make_server other-name ca "DNS:aoc.example.test,IP:127.0.0.2"
make_server stranger stranger-ca "IP:127.0.0.1"
printf 'tajna-19\n' >"$certs/password"
chmod 600 "$certs/password" "$certs"/*.key
certs_windows="Z:${certs//\//\\}"

# The Linux modules' libcurl trusts the system bundle; as root, a private
# mount namespace puts the test CA in its place for the cases that ask.
linux_trust_ok=0
if [ "$(id -u)" = 0 ] && [ -f /etc/ssl/certs/ca-certificates.crt ] &&
  unshare -m sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt' sh "$certs/ca.pem" 2>/dev/null; then
  linux_trust_ok=1
fi

# --- One case -------------------------------------------------------------
directive() {  # case-file name: the rest of its "#! name" line, placeholders filled
  sed -n "s/^#! $2 //p" "$1" | head -n 1 | sed -e "s|@CERTS@|$certs|g" -e "s|@CASES@|$cases_dir|g" -e "s|@CERTS_WIN@|${certs_windows//\\/\\\\}|g"
}

# start_sim_port ARGS...: start_sim (scripts/lib/wine.sh), and port set to
# the port of the URL that the simulator printed.
start_sim_port() {
  start_sim "$@"
  port="$(sed -n 's|.*:\([0-9]*\)/$|\1|p' <<<"$sim_url")"
  [ -n "$port" ] || { echo "stage 75: no port in the simulator's URL $sim_url" >&2; exit 1; }
}

# run TARGET SCRIPT RECORDING TRUST ENV: the host's exit status.
run() {
  local target="$1" script="$2" recording="$3" trust="$4" wine_env="$5" status=0
  date '+%Y-%m-%d %H:%M:%S' >"$recording.window"
  case "$target" in
    wine-schannel | wine-openssl)
      local folder="$out/${target#wine-}"
      env $wine_env timeout 120 wine "$folder/recording_host.exe" "Z:$folder/Kalvenor.dll" "Z:$script" \
        "Z:$recording" >"$recording.log" 2>&1 || status=$?
      ;;
    linux64 | linux32)
      local host="build/wine-host-$target/recording_host" module="build/wine-$target/bin/Kalvenor.so"
      if [ -n "$trust" ]; then
        timeout 60 unshare -m sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && shift && exec "$@"' \
          sh "$trust" "$host" "$module" "$script" "$recording" >"$recording.log" 2>&1 || status=$?
      else
        timeout 60 "$host" "$module" "$script" "$recording" >"$recording.log" 2>&1 || status=$?
      fi
      ;;
  esac
  date '+%Y-%m-%d %H:%M:%S' >>"$recording.window"
  return "$status"
}

# normalize RECORDING MODE: the recording as compared, in four parts.
# How a real network delivers the body (TCP segments, libcurl's buffer)
# decides how many write callbacks there are and how big each is, and so
# where trace and write lines fall between the other events. So:
#  - events: every line but the trace and the write callback's two TRACE
#    log lines, in their order (log texts, calls, results, credentials,
#    stop answers);
#  - received / sent: the trace lines, in their order, each direction on its
#    own; a received Date header's value (one line a byte) becomes "#"
#    bytes; MODE no-trace leaves both out (TLS bytes are random);
#  - writes: the sums over the write callbacks of the bytes they were given
#    and of the lines they processed, and any entry without its return.
normalize() {
  awk -v mode="$2" -v events="$3.events" -v received="$3.received" -v sent="$3.sent" '
    BEGIN { open_size = -2 }
    function write_size(text,   m) {
      if (match(text, /size=[0-9]+,nmemb=[0-9]+/) == 0) return -1
      m = substr(text, RSTART + 5, RLENGTH - 5)
      split(m, parts, ",nmemb=")
      return parts[1] * parts[2]
    }
    /^trace_received / {
      if (mode == "no-trace") next
      byte = substr($0, 16)
      if (masking) {
        if (byte == "\"\\x0D\"" || byte == "\"\\x0A\"") masking = 0
        else { print "trace_received \"#\"" >received; next }
      }
      recent = substr(recent byte, length(recent byte) - 40)
      if (tolower(recent) ~ /"\\x0a""d""a""t""e"":"" "$/) masking = 1
      print >received
      next
    }
    /^trace_sent / { if (mode != "no-trace") print >sent; next }
    /^log "TRACE: fnWriteFunc\(/ { calls++; bytes += write_size($0); open_size = write_size($0); next }
    /^log "TRACE: Return from fnWriteFunc\(/ {
      if (write_size($0) != open_size) unmatched++
      open_size = -2
      if (match($0, /lines processed=[0-9]+/)) processed += substr($0, RSTART + 16, RLENGTH - 16)
      next
    }
    { print >events }
    END {
      close(events); close(received); close(sent)
      print "== events"; while ((getline line <events) > 0) print line
      print "== received"; while ((getline line <received) > 0) print line
      print "== sent"; while ((getline line <sent) > 0) print line
      print "== writes"
      print "bytes given to the write callback: " bytes + 0
      print "lines processed: " processed + 0
      print "entries without their return: " unmatched + (open_size >= 0 ? 1 : 0)
    }' "$1"
  rm -f "$3.events" "$3.received" "$3.sent"
}

# The comparison itself, on small recordings: a Date value and another
# split of the body into write callbacks compare equal; another call,
# another sum of written bytes or another header's value do not.
self_check() {
  local dir="$out/self-check" name
  mkdir -p "$dir"
  fake() {  # name date-letters header-name call writes...
    local name="$1" letters="$2" header="$3" call="$4" size c
    shift 4
    {
      echo 'run'
      for c in '\x0A' $(grep -o . <<<"$header") ':' ' ' $(grep -o . <<<"$letters") '\x0D' '\x0A'; do
        printf 'trace_received "%s"\n' "$c"
      done
      # One line in the body: the last write callback finishes it.
      for size in "$@"; do
        printf 'log "TRACE: fnWriteFunc(size=1,nmemb=%s)"\n' "$size"
        printf 'log "TRACE: Return from fnWriteFunc(size=1,nmemb=%s), lines processed=%d"\n' "$size" \
          "$([ "$size" = "${*: -1}" ] && echo 1 || echo 0)"
      done
      printf 'call number="%s"\n' "$call"
    } >"$dir/$name"
    normalize "$dir/$name" "" "$dir/$name.part" >"$dir/$name.compared"
  }
  fake base Mon Date 385111 10
  fake other-date Tue Date 385111 4 6
  fake other-call Mon Date 385112 10
  fake other-writes Mon Date 385111 4 5
  fake other-header Tue X-Date 385111 10
  fake other-header-base Mon X-Date 385111 10
  cmp -s "$dir/base.compared" "$dir/other-date.compared" || { echo "self-check: a Date value or a write split counts"; return 1; }
  for name in other-call other-writes; do
    ! cmp -s "$dir/base.compared" "$dir/$name.compared" || { echo "self-check: $name is not seen"; return 1; }
  done
  ! cmp -s "$dir/other-header-base.compared" "$dir/other-header.compared" ||
    { echo "self-check: another header than Date is masked"; return 1; }
}
if ! self_check; then
  echo "stage 75: the comparison's self-check failed"
  exit 1
fi
echo "stage 75: the comparison's self-check passed"

failed=0
polls=0
lines_compared=0
report() { printf '  %-24s %s\n' "$1" "$2"; }

run_case() {  # case file
  local file="$1" name targets mode trust wine_env observe sim_args secret default_ca target status ok=1 first=""
  name="$(basename "$file" .txt)"
  targets="$(directive "$file" targets)"
  mode="$(directive "$file" compare)"
  trust="$(directive "$file" linux-trust)"
  wine_env="$(directive "$file" wine-env)"
  observe="$(directive "$file" observe)"
  sim_args="$(directive "$file" sim)"
  secret="$(directive "$file" secret)"
  default_ca="$(directive "$file" wine-default-ca)"
  # The OpenSSL build's compiled-in CA file, C:/OpenSSL/ssl/cert.pem, exists
  # in the prefix only for the case that asks for it.
  rm -rf "$WINEPREFIX/drive_c/OpenSSL"
  if [ -n "$default_ca" ]; then
    mkdir -p "$WINEPREFIX/drive_c/OpenSSL/ssl"
    cp "$default_ca" "$WINEPREFIX/drive_c/OpenSSL/ssl/cert.pem"
  fi
  if grep -q '^#! closed-port' "$file"; then
    start_sim_port --calls 1
    stop_sim
  else
    # shellcheck disable=SC2086
    start_sim_port $sim_args
  fi
  sed "s/@PORT@/$port/g" "$file" >"$out/cases/$name.txt"
  if [ -n "$trust" ] && [ "$linux_trust_ok" = 0 ]; then
    if [ "${CI:-}" = true ]; then
      report "$name" "FAILED: the Linux runs cannot trust the test CA here (needs root and unshare -m); a skip does not pass under CI=true"
      failed=$((failed + 1))
    fi
    report "$name" "note: Linux runs skipped (the test CA needs root and unshare -m)"
    note_skip "$stage $name on Linux" "the test CA needs root and unshare -m"
    targets="$(tr ' ' '\n' <<<"$targets" | grep -v '^linux' | tr '\n' ' ')"
  fi
  for target in $targets; do
    local recording="$out/rec/$name.$target.txt"
    status=0
    run "$target" "$out/cases/$name.txt" "$recording" "$trust" "$wine_env" || status=$?
    polls=$((polls + $(grep -c '^poll_result ' "$recording" || true)))
    if [ "$status" != 0 ]; then
      report "$name" "FAILED on $target (exit $status):"
      sed 's/^/      /' "$recording.log" | tail -n 20
      ok=0
    elif [ -n "$secret" ] && { grep -qF "$(printf '%s' "$secret" | base64)" "$recording" ||
      grep -v '^get_password ' "$recording" | grep -qF "${secret#*:}"; }; then
      # The credentials reach the host's trace only masked: neither their
      # Base64 form nor the password stands anywhere but in fnGetPassword.
      report "$name" "FAILED on $target: the password or its Base64 form stands in the recording"
      ok=0
    elif ! times="$(check_times "$recording")"; then
      report "$name" "FAILED on $target: logged date-times:"
      printf '%s\n' "$times" | head -n 5 | sed 's/^/      /'
      ok=0
    else
      normalize "$recording" "$mode" "$recording.part" >"$recording.compared"
      if [ -z "$first" ]; then
        first="$target"
      elif ! cmp -s "$out/rec/$name.$first.txt.compared" "$recording.compared"; then
        report "$name" "FAILED: the recordings of $first and $target differ:"
        { diff "$out/rec/$name.$first.txt.compared" "$recording.compared" || true; } | head -n 30 | sed 's/^/      /'
        ok=0
      fi
      lines_compared=$((lines_compared + $(wc -l <"$recording.compared")))
    fi
  done
  for target in $observe; do
    local recording="$out/rec/$name.$target.txt"
    status=0
    run "$target" "$out/cases/$name.txt" "$recording" "" "$wine_env" || status=$?
    report "$name" "observed on $target: exit $status, $(grep -m1 '^poll_result' "$recording" || echo 'no poll result'), $(grep -c '^call ' "$recording" || true) calls$(grep -m1 -o 'log "Nije uspjelo uspostavljanje[^"]*"' "$recording" | sed 's/^/, /')"
  done
  stop_sim
  rm -rf "$WINEPREFIX/drive_c/OpenSSL"
  if [ "$ok" = 1 ] && [ -n "$first" ]; then
    report "$name" "ok: $(wc -l <"$out/rec/$name.$first.txt.compared") lines, $(grep -c '^call ' "$out/rec/$name.$first.txt" || true) calls, equal on ${targets// /, }${mode:+ ($mode)}"
  fi
  [ "$ok" = 1 ] || failed=$((failed + 1))
}

echo "stage 75: cases (recordings in $out/rec)"
for file in "$cases_dir"/*.txt; do run_case "$file"; done

# The harness with real libcurl builds: cases that must fail with the exit
# status they name, on Linux and with both Windows builds.
echo "stage 75: checks that must fail"
for file in "$cases_dir"/must-fail/*.txt; do
  name="$(basename "$file" .txt)"
  want="$(sed -n 's/^# expected exit status: \([0-9]*\)$/\1/p' "$file")"
  if grep -q '^#! closed-port' "$file"; then
    start_sim_port --calls 1
    stop_sim
  else
    # shellcheck disable=SC2086
    start_sim_port $(directive "$file" sim)
  fi
  sed "s/@PORT@/$port/g" "$file" >"$out/cases/must-fail.$name.txt"
  for target in linux64 wine-schannel wine-openssl; do
    status=0
    run "$target" "$out/cases/must-fail.$name.txt" "$out/rec/must-fail.$name.$target.txt" "" "" || status=$?
    if [ "$status" = "$want" ]; then
      report "$name" "ok on $target: exit $status"
    else
      report "$name" "FAILED on $target: exit $status, expected $want"
      sed 's/^/      /' "$out/rec/must-fail.$name.$target.txt.log" | tail -n 10
      failed=$((failed + 1))
    fi
  done
  stop_sim
done

# --- Without libcurl.dll --------------------------------------------------
# The module's import cannot be resolved: LoadLibrary fails with
# ERROR_MOD_NOT_FOUND (126), the host says so and exits 2, and the module
# never ran (no Run, no callback in the recording). The same when
# libcurl.dll is there but a DLL it needs is not.
echo "stage 75: the module without $curl_dll, and with it but without the OpenSSL DLLs"
printf 'transport real\nserver "127.0.0.1"\nport 9\nstop_after_polls 1\n' >"$out/cases/missing-libcurl.txt"
for folder in missing missing-tls; do
  status=0
  recording="$out/rec/$folder.txt"
  wine "$out/$folder/recording_host.exe" "Z:$out/$folder/Kalvenor.dll" "Z:$out/cases/missing-libcurl.txt" \
    "Z:$recording" >"$recording.log" 2>&1 || status=$?
  if [ "$status" = 2 ] && grep -q 'LoadLibraryEx(.*Kalvenor.dll) failed with error 126' "$recording.log" &&
    ! grep -Eq '^(run|log|get_user|stop_requested|poll_result)' "$recording"; then
    report "$folder" "ok: LoadLibraryEx fails with error 126, nothing of the module ran"
  else
    report "$folder" "FAILED: exit $status, expected 2 and error 126 without a callback:"
    sed 's/^/      /' "$recording.log" "$recording" | tail -n 10
    failed=$((failed + 1))
  fi
done

echo "stage 75: $polls polls run, $lines_compared recording lines compared, libcurl builds $libcurl_seconds s, stage $((SECONDS - stage_start)) s"
if [ "$failed" -ne 0 ]; then
  echo "stage 75: $failed failed"
  exit 1
fi
echo "stage 75: all recordings agree"
