# The command line: --help and --version, and the options that are refused
# with exit status 2 and a message saying why.

# usage_case STATUS TEXT ARGS...: kalvenor-host.exe ARGS exits STATUS and
# prints TEXT.
usage_case() {
  local want="$1" text="$2" status=0
  shift 2
  win "$@" >"$case_dir/usage.out" 2>&1 || status=$?
  if [ "$status" = "$want" ] && grep -qF -- "$text" "$case_dir/usage.out"; then pass "exit $status"; fi
  fail "exit $status, expected $want with '$text': $(head -n 2 "$case_dir/usage.out")"
}

add_case help usage_case 0 'Ctrl+C, Ctrl+Break and closing the' --help
add_case help-names-the-dll usage_case 0 'default Kalvenor.dll beside this program' --help
add_case help-service usage_case 0 'As a Windows service: kalvenor-host --install-service NAME [options]' --help
add_case help-trace-private usage_case 0 '(readable by you and SYSTEM only)' --help
add_case version usage_case 0 'kalvenor-host ' --version
add_case unknown-option usage_case 2 'unknown option --bogus' --server http://127.0.0.1:9/ --bogus
add_case no-server usage_case 2 '--server is required' --once
add_case bad-port usage_case 2 '--port needs a whole number from 1 to 65535' --server 127.0.0.1 --port 0
add_case password-option usage_case 2 '--password is not accepted' --server 127.0.0.1 --password secret
add_case password-in-url usage_case 2 'a user name or password in the URL is not accepted' --server http://ana:x@127.0.0.1/
add_case missing-module usage_case 2 'cannot load the module C:\nowhere\Kalvenor.dll' \
  --server 127.0.0.1 --module 'C:\nowhere\Kalvenor.dll'
add_case missing-password-file usage_case 2 'cannot read the password file nope.txt' \
  --server 127.0.0.1 --password-file nope.txt
add_case service-relative-log usage_case 2 'give --log as a full path' --install-service K --server 127.0.0.1 --log k.log
add_case service-without-log usage_case 2 'a service has no console: give --log FILE' --install-service K --server 127.0.0.1
add_case service-env-password usage_case 2 'reads its password from --password-file' \
  --install-service K --server 127.0.0.1 --user ana --log 'C:\data\k.log'
add_case service-outside-manager usage_case 2 '--service is for the service manager' --service K --server 127.0.0.1
add_case missing-module-named usage_case 2 'cannot load the module C:\nowhere\Kalvenor.dll: there is no such file' \
  --server 127.0.0.1 --module 'C:\nowhere\Kalvenor.dll'
add_case empty-value usage_case 2 '--db needs a value DB, not an empty one' --server 127.0.0.1 --once --db ''
add_case empty-value-joined usage_case 2 '--log needs a value FILE, not an empty one' --server 127.0.0.1 --once --log=
add_case mistyped-scheme usage_case 2 '--server: the scheme is mistyped' --server 'http//127.0.0.1:9' --once
add_case url-libcurl-refuses usage_case 2 '", which libcurl refuses: ' --server 'http://127.0.0.1:9/ ' --once
add_case path-libcurl-refuses usage_case 2 'make the URL "http://127.0.0.1:9/a b", which libcurl refuses: ' \
  --server 127.0.0.1 --port 9 --path '/a b' --once
add_case help-names-only-sqlite case_help_names_only_sqlite
add_case refusal-leaves-nothing case_refusal_leaves_nothing

case_help_names_only_sqlite() {
  local status=0
  win --help >"$case_dir/help.out" 2>&1 || status=$?
  # The options offer no PostgreSQL form (the exit statuses are the same
  # table for every build, and name it).
  sed '/^Exit status:/,$d' "$case_dir/help.out" >"$case_dir/options.out"
  if [ "$status" = 0 ] && grep -q 'SQLite file' "$case_dir/options.out" && ! grep -qi 'postgres\|pgpass' "$case_dir/options.out"; then
    pass "--help names SQLite and no PostgreSQL form"
  fi
  fail "exit $status: $(grep -i -- '--db' "$case_dir/help.out")"
}

# A refusal after some files were opened leaves none of them.
case_refusal_leaves_nothing() {
  local status=0 text='cannot open the trace file'
  win --server 127.0.0.1 --once --db refused.db --log refused.log --trace 'C:\nowhere\refused.trace' \
    >"$case_dir/usage.out" 2>&1 || status=$?
  if [ "$status" != 2 ] || ! grep -qF -- "$text" "$case_dir/usage.out"; then
    fail "exit $status, expected 2 with '$text': $(head -n 2 "$case_dir/usage.out")"
  fi
  if ls "$win_dir"/refused.* >/dev/null 2>&1; then fail "left behind: $(cd "$win_dir" && echo refused.*)"; fi
  pass "exit 2, nothing left behind"
}
