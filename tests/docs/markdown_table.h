// Reading a table out of a Markdown file, as the docs test needs it: the
// first table under a heading, its cells split on unescaped "|", and the
// code spans of a cell.
#ifndef KALVENOR_TESTS_DOCS_MARKDOWN_TABLE_H_
#define KALVENOR_TESTS_DOCS_MARKDOWN_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

namespace kalvenor::docs {

struct MarkdownTable {
  std::vector<std::vector<std::string>> rows;  // the body's rows, without the header and the rule
  std::string error;                           // not empty: no such table
};

// The first table in the section that begins with a line starting with
// heading (and ends at the next heading of its level or above) whose
// header's first cell is one of first_cells, compared without case.
MarkdownTable FindTable(std::string_view text, std::string_view heading, const std::vector<std::string>& first_cells);

// The cells of a table row, trimmed, "\|" read as "|".
std::vector<std::string> SplitRow(std::string_view line);

// The texts between pairs of backticks in a cell.
std::vector<std::string> CodeSpans(std::string_view cell);

// The cell without its backticks: what its text says.
std::string WithoutBackticks(std::string_view cell);

// The whole file, or an empty text when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace kalvenor::docs

#endif  // KALVENOR_TESTS_DOCS_MARKDOWN_TABLE_H_
