# What the docs' checks share (sourced, not run): the pages and their
# command blocks. Gives:
#   doc_pages ROOT PATTERN...   every page that PATTERN (a path below ROOT,
#                               globs allowed: docs/*.md) names, one a line,
#                               relative to ROOT; a pattern that names no
#                               file is an error
#   doc_blocks FILE             the fenced blocks of a Markdown file, one a
#                               line, tab-separated: the fence's line, its
#                               info string (the first word after ```, or
#                               "-"), the line of its closing fence, and the
#                               marker on the nearest non-blank line above
#                               the fence ("not run: WHY", "run with
#                               aoc-sim: ARGS", or "-")
#   doc_block_text FILE LINE    the text of the block whose fence is LINE

doc_pages() {
  local root="$1" pattern file found
  shift
  for pattern in "$@"; do
    found=0
    for file in "$root"/$pattern; do
      [ -f "$file" ] || continue
      found=1
      printf '%s\n' "${file#"$root"/}"
    done
    if [ "$found" = 0 ]; then
      echo "no page matches $pattern under $root" >&2
      return 1
    fi
  done
}

# A fence is ``` at the start of a line, after up to three blanks, or
# indented under a list item; the block ends at the next line that is a
# bare fence of the same indentation.
doc_blocks() {
  awk '
    function marker(line) {
      if (line ~ /^[ \t]*<!--[ \t]*(not run|run with aoc-sim):/) {
        sub(/^[ \t]*<!--[ \t]*/, "", line); sub(/[ \t]*-->[ \t]*$/, "", line)
        return line
      }
      return "-"
    }
    !inside && /^[ \t]*```/ {
      indent = $0; sub(/```.*/, "", indent)
      info = $0; sub(/^[ \t]*```[ \t]*/, "", info); sub(/[ \t].*/, "", info)
      if (info == "") info = "-"
      start = NR; mark = marker(above); inside = 1
      next
    }
    inside && $0 == indent "```" { printf "%d\t%s\t%d\t%s\n", start, info, NR, mark; inside = 0; above = ""; next }
    inside { next }
    /[^ \t]/ { above = $0 }
    END { if (inside) printf "%d\tunclosed\t%d\t-\n", start, NR }
  ' "$1"
}

doc_block_text() {
  awk -v first="$2" '
    NR == first { indent = $0; sub(/```.*/, "", indent); next }
    NR > first && $0 == indent "```" { exit }
    NR > first { sub("^" indent, ""); print }
  ' "$1"
}
