# A host author's own host: tests/wine_host/author_host.c, built with
# mingw-w64 against the headers of the unpacked package alone (C99,
# warnings as errors), loads C:\kalvenor-host\Kalvenor.dll from another
# folder as README.txt tells, polls aoc-sim once and must receive as many
# calls through fnCallRecord, and as many "Primljen je razgovor" texts
# through fnLog, as aoc-sim counts as valid, then the closing text.

add_case host-author case_host_author

case_host_author() {
  local want seen s1=0
  i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I "$WINEPREFIX/drive_c/kalvenor-host/include" \
    -o "$win_dir/author-host.exe" "$here/author_host.c" >"$case_dir/build.out" 2>&1 ||
    fail "it does not build against the package's headers: $(head -n 5 "$case_dir/build.out")"
  start_sim --calls 25 --seed 60
  run_windows "$win_path\\author-host.exe" "$package_path\\Kalvenor.dll" 127.0.0.1 "$(url_port "$sim_url")" /calls \
    >"$case_dir/author.out" 2>&1 || s1=$?
  want="$(valid_count)"
  seen="$(tr -d '\r' <"$case_dir/author.out")"
  if [ "$s1" = 0 ] && [ "$seen" = "polls=1 result=0 calls=$want call-texts=$want unloading=1 run=0" ]; then
    pass "built against the zip's headers; one poll, $want calls, the closing text, Run returned 0"
  fi
  fail "exit $s1, $want valid: $seen"
}
