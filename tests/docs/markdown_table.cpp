#include "tests/docs/markdown_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kalvenor::docs {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The number of "#" a heading line starts with, 0 for any other line.
size_t HeadingLevel(std::string_view line) {
  size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  return level > 0 && level < line.size() && line[level] == ' ' ? level : 0;
}

bool IsRow(std::string_view line) { return !line.empty() && line.front() == '|'; }

}  // namespace

std::vector<std::string> SplitRow(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  size_t i = line.empty() || line.front() != '|' ? 0 : 1;
  bool open = true;
  for (; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(Trimmed(cell));
      cell.clear();
      open = false;
    } else {
      cell += line[i];
      open = true;
    }
  }
  if (open && !Trimmed(cell).empty()) cells.push_back(Trimmed(cell));
  return cells;
}

std::vector<std::string> CodeSpans(std::string_view cell) {
  std::vector<std::string> spans;
  size_t start = cell.find('`');
  while (start != std::string_view::npos) {
    const size_t end = cell.find('`', start + 1);
    if (end == std::string_view::npos) break;
    spans.emplace_back(cell.substr(start + 1, end - start - 1));
    start = cell.find('`', end + 1);
  }
  return spans;
}

std::string WithoutBackticks(std::string_view cell) {
  std::string text;
  for (const char c : cell) {
    if (c != '`') text += c;
  }
  return text;
}

MarkdownTable FindTable(std::string_view text, std::string_view heading, const std::vector<std::string>& first_cells) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  size_t i = 0;
  while (i < lines.size() && !(HeadingLevel(lines[i]) > 0 && lines[i].starts_with(heading))) ++i;
  MarkdownTable table;
  if (i == lines.size()) {
    table.error = "no heading \"" + std::string(heading) + "\"";
    return table;
  }
  const size_t level = HeadingLevel(lines[i]);
  for (++i; i < lines.size(); ++i) {
    const size_t here = HeadingLevel(lines[i]);
    if (here > 0 && here <= level) break;
    if (!IsRow(lines[i]) || (i > 0 && IsRow(lines[i - 1]))) continue;
    const std::vector<std::string> header = SplitRow(lines[i]);
    if (header.empty() || std::find(first_cells.begin(), first_cells.end(), Lower(header[0])) == first_cells.end()) {
      continue;
    }
    for (i += 2; i < lines.size() && IsRow(lines[i]); ++i) table.rows.push_back(SplitRow(lines[i]));
    return table;
  }
  table.error = "no table headed \"" + first_cells.front() + "\" under \"" + std::string(heading) + "\"";
  return table;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace kalvenor::docs
