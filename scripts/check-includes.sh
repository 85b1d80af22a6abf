#!/usr/bin/env bash
# Every library exposes only its own headers (cmake/ExposeHeaders.cmake), so
# an include of a header of a library that is not linked fails to compile.
# The compiler looks for a quoted include in the including file's own folder
# before the include path, though, and a ".." reaches from any folder (and
# from any exposed folder) into any other. This check refuses, in the
# repository's own C and C++ files:
#   - an include whose path climbs out: a ".." in it, an absolute path or a
#     backslash (quoted or in angle brackets);
#   - a quoted include that names a file beside or below the including
#     file: it is found there, past the include path, even in a folder that
#     holds more than one library (tests/support, aoc_client). Headers are
#     spelled from the repository root instead ("platform/types/text.h").
#   - an include whose name a macro gives, which this check cannot read.
# The C programs that include none of the project's headers and are built
# from their own folder (the ABI host, the raw-layout host they share, the
# Wine host and its libcurl stand-in) may include a header of that folder by
# its bare name.
#
# Usage: check-includes.sh [ROOT] (default: the repository of this script).
# Prints each offending file and line; exits 1 when there is one.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

folders=(driver aoc_client call_records platform include host simulator tests fuzz bench examples)
own_folder_programs=(tests/abi tests/raw_host tests/wine)

present=()
for folder in "${folders[@]}"; do
  [ -d "$folder" ] && present+=("$folder")
done

bare_name_allowed() {
  local dir="$1" folder
  for folder in "${own_folder_programs[@]}"; do
    [ "$dir" = "$folder" ] && return 0
  done
  return 1
}

failures=0
fail() {
  echo "$1:$2: $3: #$4"
  failures=$((failures + 1))
}

checked=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  text="${text%$'\r'}"
  checked=$((checked + 1))
  directive_re='^[[:space:]]*#[[:space:]]*((include_next|include|import)[[:space:]]*(.*))$'
  [[ "$text" =~ $directive_re ]] || continue
  directive="${BASH_REMATCH[1]}"
  spelled="${BASH_REMATCH[3]}"
  case "$spelled" in
    \"*) quote='"'; path="${spelled#\"}"; path="${path%%\"*}" ;;
    \<*) quote='<'; path="${spelled#<}"; path="${path%%>*}" ;;
    *)
      fail "$file" "$line" "include by a macro, which this check cannot follow" "$directive"
      continue
      ;;
  esac
  if [[ "$path" == /* || "$path" == *\\* || "$path" =~ ^[A-Za-z]: || "$path" =~ (^|/)\.\.(/|$) ]]; then
    fail "$file" "$line" "include climbs out of its folder" "$directive"
    continue
  fi
  [ "$quote" = '"' ] || continue
  dir="${file%/*}"
  if [ -e "$dir/$path" ]; then
    if [[ "$path" != */* ]] && bare_name_allowed "$dir"; then
      continue
    fi
    fail "$file" "$line" "quoted include found in the file's own folder, past the include path" "$directive"
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*(include|include_next|import)([^[:alnum:]_]|$)' \
           --include='*.c' --include='*.cc' --include='*.cpp' --include='*.cxx' \
           --include='*.h' --include='*.hh' --include='*.hpp' --include='*.hxx' \
           --include='*.inc' --include='*.ipp' "${present[@]}")

if [ "$checked" -eq 0 ]; then
  echo "check-includes: no include found under ${present[*]} in $root" >&2
  exit 2
fi
if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures of $checked includes reach past the layers"
  exit 1
fi
echo "check-includes: $checked includes in ${present[*]}, none reaches past the layers"
