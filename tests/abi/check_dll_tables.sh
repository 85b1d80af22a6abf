#!/usr/bin/env bash
# Reads the export and import tables of the Windows module with objdump and
# fails unless the module exports exactly Run (undecorated) and imports
# nothing but libcurl's four easy functions (from the given DLL name) and
# system DLLs.
# Usage: check_dll_tables.sh Kalvenor.dll [libcurl.dll]
set -euo pipefail
dll="$1"
curl_dll="${2:-libcurl.dll}"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"

tables="$("$objdump" -p "$dll")"
"$objdump" -f "$dll" | grep -q 'file format pei-i386' || {
  echo "FAIL: $dll is not a 32-bit Windows image"
  exit 1
}

# Exports: the names of the [Ordinal/Name Pointer] table.
exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                on && /^\t\[ *[0-9]+\]/ { print $NF; next }
                on && !/^\t/ { on = 0 }' <<<"$tables")"
# Imports: "DLL member" pairs.
imports="$(awk '/^\tDLL Name: / { dll = $3; next }
                dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF; next }
                /^ *$/ { next }
                /^ [0-9a-f]+\t/ { dll = "" }' <<<"$tables")"

echo "exports of $dll:"
sed 's/^/  /' <<<"$exports"
echo "imported DLLs:"
awk '{ n[$1]++ } END { for (d in n) printf "  %s (%d functions)\n", d, n[d] }' <<<"$imports" | sort

status=0
if [ "$exports" != "Run" ]; then
  echo "FAIL: the export table must hold exactly Run"
  status=1
fi
number_of_exports="$(awk '/Export Address Table[ \t]+[0-9a-f]+$/ { print $NF; exit }' <<<"$tables")"
if [ -z "$number_of_exports" ] || [ "$((16#$number_of_exports))" -ne 1 ]; then
  echo "FAIL: the export address table holds $number_of_exports entries, not 1"
  status=1
fi

curl_functions="$(awk -v d="$curl_dll" 'tolower($1) == tolower(d) { print $2 }' <<<"$imports" | sort | tr '\n' ' ')"
if [ "$curl_functions" != "curl_easy_cleanup curl_easy_init curl_easy_perform curl_easy_setopt " ]; then
  echo "FAIL: from $curl_dll the module must import exactly the four easy functions, got: $curl_functions"
  status=1
fi
while read -r name _; do
  [ -z "$name" ] && continue
  lower="${name,,}"
  case "$lower" in
    "${curl_dll,,}" | kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
    *)
      echo "FAIL: the module needs $name, which is neither $curl_dll nor a system DLL"
      status=1
      ;;
  esac
done < <(awk '{ print $1 }' <<<"$imports" | sort -u)
if [ -z "$imports" ]; then
  echo "FAIL: no import table was read"
  status=1
fi
[ "$status" -eq 0 ] && echo "export and import tables are as required"
exit "$status"
