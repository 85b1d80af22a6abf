#!/usr/bin/env bash
# The docs' two scripts on made-up pages: run_doc_blocks.sh runs a good
# block and a block with the simulator, lists a marked one without running
# it, and fails on a wrong option, a wrong path, a block that leaves a
# process behind, a block for the simulator whose page does not say how
# to start it, a fence of bash and a page with no block to run, naming
# the page and line;
# check_links.sh fails on a broken link and on an anchor that names no
# heading, and passes good ones.
#   run_doc_blocks_test.sh BUILD      (BUILD: a native build folder)
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
failures=0

# page NAME: writes the page NAME below the made-up repository from stdin.
page() { cat >"$root/$1"; }

page good.md <<'EOF'
# A page whose blocks pass

```sh
build/native/bin/kalvenor-host --version
printf 'x\n' > written-here
```

<!-- not run: made up for the test -->
```sh
false
```

With the simulator running (`aoc-sim --port 0 --calls 3 --invalid-share 0 --dropped-share 0`, its URL
in `url`):

<!-- run with aoc-sim: --calls 3 --invalid-share 0 --dropped-share 0 -->
```sh
build/native/bin/kalvenor-host --server "$url" --interval 0 --once --calls - | grep -c '^20' | grep -qx 3
```

```yaml
false
```
EOF
page wrong-option.md <<'EOF'
# Wrong

```sh
build/native/bin/kalvenor-host --no-such-option
```
EOF
page wrong-path.md <<'EOF'
# Wrong

```sh
build/native/bin/kalvenor-hots --version
```
EOF
page left-behind.md <<'EOF'
# Wrong

```sh
sleep 300 &
```
EOF
page nothing-runs.md <<'EOF'
# Only a marked block

<!-- not run: made up for the test -->
```sh
true
```
EOF
page untold.md <<'EOF'
# Wrong: the page does not say how the simulator is started

<!-- run with aoc-sim: --calls 3 -->
```sh
true
```
EOF
page bash-fence.md <<'EOF'
# Wrong

```bash
true
```
EOF
page links.md <<'EOF'
# Links

[good](good.md), [with an anchor](good.md#a-page-whose-blocks-pass), [outside](https://example.org/x),
`[in code](nowhere.md)`, [broken](docs/nowhere.md),
[to a heading here](#links), [to no heading](good.md#no-such-part).
EOF
page good-links.md <<'EOF'
[good](good.md) and [a folder](./)
EOF

# expect SCRIPT PAGE STATUS TEXT...: SCRIPT on PAGE ends with STATUS and
# says every TEXT.
expect() {
  local script="$1" name="$2" want="$3" status=0 output text
  shift 3
  if [ "$script" = run_doc_blocks.sh ]; then
    output="$(bash "$here/$script" "$root" "$build" "$name" 2>&1)" || status=$?
  else
    output="$(bash "$here/$script" "$root" "$name" 2>&1)" || status=$?
  fi
  if [ "$status" != "$want" ]; then
    echo "FAIL: $script $name ended with $status, not $want:"
    printf '%s\n' "$output" | sed 's/^/  /'
    failures=$((failures + 1))
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$output"; then
      echo "FAIL: $script $name does not say: $text"
      printf '%s\n' "$output" | sed 's/^/  /'
      failures=$((failures + 1))
    fi
  done
}

expect run_doc_blocks.sh good.md 0 "ran: good.md:3" "ran: good.md:17" "good.md:9: made up for the test" \
  "command blocks: 2 ran, 0 failed, 1 not run"
expect run_doc_blocks.sh wrong-option.md 1 "FAILED: wrong-option.md:3 (exit status 2)" "--no-such-option"
expect run_doc_blocks.sh wrong-path.md 1 "FAILED: wrong-path.md:3 (exit status 127)" "kalvenor-hots"
expect run_doc_blocks.sh left-behind.md 1 "FAILED: left-behind.md:3 (exit status 0; it left processes running)"
expect run_doc_blocks.sh untold.md 1 "FAILED: untold.md:4: the lines above the block do not say how to start the simulator (aoc-sim --port 0 --calls 3)"
expect run_doc_blocks.sh nothing-runs.md 1 "no command block ran"
expect run_doc_blocks.sh bash-fence.md 1 "bash-fence.md:3: a command block is fenced"
expect check_links.sh links.md 1 "links.md:4: the link to docs/nowhere.md points to nothing" "links.md:5: the link to good.md#no-such-part names no heading of good.md" "relative links: 5, broken: 2"
expect check_links.sh good-links.md 0 "relative links: 2, broken: 0"
# The files a block writes stay in its scratch folder.
if [ -e "$root/written-here" ]; then
  echo "FAIL: a block wrote into the repository"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "the docs' scripts: every case as expected"
[ "$failures" -eq 0 ]
