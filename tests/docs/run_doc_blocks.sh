#!/usr/bin/env bash
# Runs every command block of the docs as a reader would copy it:
#   run_doc_blocks.sh ROOT BUILD PAGE...
# ROOT is the repository, BUILD the build folder of the programs (a native
# build), PAGE a page below ROOT (globs allowed: 'docs/*.md').
#
# A command block is a fence with the info string sh. Each one runs alone
# with bash -e -o pipefail in a scratch folder of its own that looks like
# the repository root: every top-level entry of ROOT is linked there, and
# build/native is BUILD, so build/native/bin/kalvenor-host is the program
# of this build and the files a block writes stay in the scratch folder.
# A block must end with status 0 within 60 s, leave no process behind and
# leave the build alone (a block that builds is marked not run).
# The nearest non-blank line above a fence may mark its block:
#   <!-- not run: WHY -->             the block is not run; the run lists it
#                                     with WHY at its end
#   <!-- run with aoc-sim: ARGS -->   before the block, aoc-sim of BUILD is
#                                     started with --port 0 ARGS in the
#                                     scratch folder, and the block gets
#                                     its URL in $url and its port in $port;
#                                     the 12 lines above the fence must say
#                                     "aoc-sim --port 0 ARGS", how the reader
#                                     starts it
# A fence of bash, console or shell is refused: command blocks are sh.
# Exit status 0 when at least one block ran and every block that ran passed,
# 1 otherwise.
set -euo pipefail
root="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/doc_pages.sh"
. "$here/../../scripts/lib/aoc-sim.sh"

work="$(mktemp -d)"
sim_pid=""
trap 'aoc_sim_stop; rm -rf "$work"' EXIT

pages="$(doc_pages "$root" "$@")"
ran=0
failed=0
not_run=()
problems=()
number=0

# The scratch folder of one block: the repository's entries, and BUILD as
# build/native.
scratch_folder() {
  local folder="$1" entry
  mkdir -p "$folder/build"
  for entry in "$root"/* "$root"/.[!.]*; do
    [ -e "$entry" ] || continue
    case "$(basename "$entry")" in build | .git) continue ;; esac
    ln -s "$entry" "$folder/$(basename "$entry")"
  done
  ln -s "$build" "$folder/build/native"
}

# The build's cache as it is: a block that configures build/native
# would write into the build under test.
build_stamp() { cksum <"$build/CMakeCache.txt" 2>/dev/null || true; }

# Runs one block; fails, with its output, when it does not pass.
run_block() {
  local page="$1" line="$2" mark="$3" folder="$work/$number" status=0 group
  scratch_folder "$folder"
  doc_block_text "$root/$page" "$line" >"$work/$number.sh"
  local url="" port=""
  if [[ "$mark" == "run with aoc-sim:"* ]]; then
    local args
    read -ra args <<<"${mark#run with aoc-sim:}"
    # The page says how the reader starts it, in the lines above the block.
    local told="aoc-sim --port 0${args[*]:+ ${args[*]}}"
    if ! sed -n "$((line > 12 ? line - 12 : 1)),$((line - 1))p" "$root/$page" | tr -s ' \n' '  ' | grep -qF -- "$told"; then
      echo "FAILED: $page:$line: the lines above the block do not say how to start the simulator ($told)"
      return 1
    fi
    cd "$folder"
    if ! aoc_sim_start "$build/bin/aoc-sim" "$work/$number.sim-errors" --port 0 "${args[@]}"; then
      cd "$root"
      echo "FAILED: $page:$line: the simulator did not start"
      return 1
    fi
    cd "$root"
    url="$sim_url"
    port="$(url_port "$url")"
  fi
  local stamp
  stamp="$(build_stamp)"
  # timeout makes itself the leader of a process group, so that the group
  # is every process the block started.
  (cd "$folder" && url="$url" port="$port" exec timeout -k 5 60 bash -e -o pipefail "$work/$number.sh" \
    </dev/null >"$work/$number.out" 2>&1) &
  group=$!
  wait "$group" || status=$?
  aoc_sim_stop
  local fault=""
  if [ "$(build_stamp)" != "$stamp" ]; then
    fault="it configured the build under test (build/native is that build: a block that builds must be marked not run)"
  fi
  # A process that the block stopped on its way out gets 5 s to end.
  local tries=0
  while kill -0 -- "-$group" 2>/dev/null && [ "$tries" -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 -- "-$group" 2>/dev/null; then
    fault="it left processes running"
    kill -- "-$group" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] || [ -n "$fault" ]; then
    echo "FAILED: $page:$line (exit status $status${fault:+; $fault}):"
    sed 's/^/    /' "$work/$number.sh"
    echo "  its output:"
    sed 's/^/    /' "$work/$number.out"
    return 1
  fi
  echo "ran: $page:$line"
}

while IFS= read -r page; do
  while IFS=$'\t' read -r line info _ mark; do
    case "$info" in
      sh) ;;
      bash | console | shell | shell-session | zsh)
        problems+=("$page:$line: a command block is fenced \`\`\`sh, not \`\`\`$info")
        continue ;;
      unclosed)
        problems+=("$page:$line: the block is not closed")
        continue ;;
      *) continue ;;
    esac
    number=$((number + 1))
    if [[ "$mark" == "not run:"* ]]; then
      not_run+=("$page:$line: ${mark#not run: }")
      continue
    fi
    ran=$((ran + 1))
    run_block "$page" "$line" "$mark" || failed=$((failed + 1))
  done < <(doc_blocks "$root/$page")
done <<<"$pages"

if [ "${#not_run[@]}" -gt 0 ]; then
  echo "not run (${#not_run[@]}):"
  printf '  %s\n' "${not_run[@]}"
fi
if [ "${#problems[@]}" -gt 0 ]; then
  echo "refused (${#problems[@]}):"
  printf '  %s\n' "${problems[@]}"
fi
echo "command blocks: $ran ran, $failed failed, ${#not_run[@]} not run"
# Pages that held no block to run would mean the convention was lost.
if [ "$ran" -eq 0 ]; then echo "no command block ran: is every block fenced \`\`\`sh?"; fi
[ "$failed" -eq 0 ] && [ "${#problems[@]}" -eq 0 ] && [ "$ran" -gt 0 ]
