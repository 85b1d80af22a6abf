#!/usr/bin/env bash
# The 32-bit Windows module, cross-built with mingw-w64 for i686, and a check
# of its export and import tables: exactly Run exported, nothing imported but
# libcurl's four easy functions and system DLLs.
. "$(dirname "$0")/../lib/stage.sh"
build=build/mingw
curl_dll=libcurl.dll
cmake --preset mingw-strict -DKALVENOR_CURL_DLL="$curl_dll" >/dev/null
cmake --build "$build" -j "$KALVENOR_JOBS" --target Kalvenor

# Only the copied curl/ folder may reach the compiler from the build
# machine's headers, never /usr/include or a multiarch folder. The include
# options stand in the compile commands or in response files beside them.
flags="$(cat "$build/compile_commands.json"; find "$build" -name 'includes_*.rsp' -exec cat {} +)"
if ! grep -q -- "$build/curl-include" <<<"$flags"; then
  echo "FAIL: the Windows build does not use the copied curl headers"
  exit 1
fi
if grep -Eq -- '(-I|-isystem)[[:space:]]*"?/usr/include' <<<"$flags"; then
  echo "FAIL: the Windows build puts the build machine's include folders on the path"
  exit 1
fi

bash tests/abi/check_dll_tables.sh "$build/bin/Kalvenor.dll" "$curl_dll"
