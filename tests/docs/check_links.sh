#!/usr/bin/env bash
# Every relative link of the docs points to a file or folder that exists:
#   check_links.sh ROOT PAGE...
# PAGE is a page below ROOT (globs allowed: 'docs/*.md'). A link is
# [text](target) or a definition [label]: target outside code blocks and
# code spans; a target with a scheme (https:, mailto:) is left out. An
# anchor (page.md#part, or #part in the page itself) must name a heading of
# that page. Names each broken link with its page and line; exit status 1
# when there is one.
set -euo pipefail
root="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/doc_pages.sh"

# The anchors of a page's headings, as GitHub makes them: lower case,
# punctuation dropped, blanks as hyphens.
heading_anchors() {
  awk '/^[ \t]*```/ { fenced = !fenced; next }
       !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

pages="$(doc_pages "$root" "$@")"
links=0
broken=0
while IFS= read -r page; do
  folder="$(dirname "$root/$page")"
  while IFS=$'\t' read -r line target; do
    links=$((links + 1))
    path="${target%%#*}"
    [ -n "$path" ] || path="$(basename "$page")"
    if [ ! -e "$folder/$path" ]; then
      echo "$page:$line: the link to $target points to nothing"
      broken=$((broken + 1))
    elif [[ "$target" == *"#"* && "$path" == *.md ]] &&
      ! heading_anchors "$folder/$path" | grep -qxF -- "${target#*#}"; then
      echo "$page:$line: the link to $target names no heading of $path"
      broken=$((broken + 1))
    fi
  done < <(awk '
    /^[ \t]*```/ { fenced = !fenced; next }
    fenced { next }
    {
      text = $0
      gsub(/``[^`]*``/, "", text); gsub(/`[^`]*`/, "", text)
      if (match(text, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {
        target = text; sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", target); sub(/[ \t].*/, "", target)
        print NR "\t" target
      }
      while (match(text, /\]\([^)]*\)/)) {
        target = substr(text, RSTART + 2, RLENGTH - 3)
        text = substr(text, RSTART + RLENGTH)
        sub(/^[ \t]*</, "", target); sub(/>.*/, "", target); sub(/[ \t].*/, "", target)
        print NR "\t" target
      }
    }
  ' "$root/$page" | awk -F'\t' '$2 != "" && $2 !~ /^[a-zA-Z][a-zA-Z0-9+.-]*:/')
done <<<"$pages"
echo "relative links: $links, broken: $broken"
[ "$broken" -eq 0 ]
