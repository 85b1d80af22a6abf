/*
 * Turns disagreements between the programs' tables and the Markdown tables into messages. The two
 * table comparisons read the Markdown rows into a map, then walk the code's rows and erase each
 * one they find, so what remains in the map is what the docs have and the code lacks. An error
 * from FindTable is returned as the sole message, while an unusable row is reported and skipped so
 * that the rest is still compared. HelpProblems looks at the code's table alone and judges the
 * rows without help that OptionProblems passes over.
 */
#include "tests/docs/docs_compare.h"

#include <charconv>
#include <map>

#include "tests/docs/markdown_table.h"

namespace kalvenor::docs {
namespace {

// Joins the two as the docs write them: "--chunk" and "N|MIN-MAX" give "--chunk N|MIN-MAX", and an
// empty value leaves the bare name without a trailing blank.
std::string Form(const std::string& name, const std::string& value) {
  return value.empty() ? name : name + " " + value;
}

std::string In(std::string_view file) { return std::string(file) + ": "; }

}  // namespace

std::vector<std::string> OptionProblems(std::string_view program, std::span<const host::OptionSpec> specs,
                                        std::string_view file, std::string_view text, std::string_view heading) {
  const MarkdownTable table = FindTable(text, heading, {"option"});
  if (!table.error.empty()) return {In(file) + table.error};
  std::vector<std::string> problems;
  std::map<std::string, std::string> documented;  // name -> value names
  for (const std::vector<std::string>& row : table.rows) {
    const std::vector<std::string> spans = row.empty() ? std::vector<std::string>() : CodeSpans(row[0]);
    if (spans.empty()) {
      problems.push_back(In(file) + "a row of the options table names no option in backticks: " +
                         (row.empty() ? std::string() : row[0]));
      continue;
    }
    std::map<std::string, std::string> in_row;
    for (const std::string& span : spans) {
      // The first blank parts name from value: "--chunk MIN-MAX" gives "--chunk" and "MIN-MAX".
      // Without a blank, find returns npos, and substr then takes the whole span as the name.
      const size_t blank = span.find(' ');
      const std::string name = span.substr(0, blank);
      const std::string value = blank == std::string::npos ? std::string() : span.substr(blank + 1);
      if (!name.starts_with("-")) {
        problems.push_back(In(file) + "`" + span + "` in the options table is not an option");
        continue;
      }
      // Values are gathered per row first, so that a repeat within one row is joined while a
      // repeat across rows is reported below. `--chunk N` followed by `--chunk MIN-MAX` becomes
      // "N|MIN-MAX"; the order counts, since the result is compared as plain text.
      auto [it, made] = in_row.emplace(name, value);
      if (!made) it->second += "|" + value;
    }
    for (const auto& [name, value] : in_row) {
      // emplace leaves the earlier entry in place, so after a duplicate the first row's value is
      // the one compared with the code.
      if (!documented.emplace(name, value).second) {
        problems.push_back(In(file) + name + " stands in two rows of the options table");
      }
    }
  }
  for (const host::OptionSpec& spec : specs) {
    // A row without help is not looked up, so if the docs list it anyway, it stays in the map and
    // is reported by the last loop.
    if (spec.help == nullptr) continue;
    const std::string name = spec.name;
    const std::string value = spec.value_name != nullptr ? spec.value_name : "";
    const auto it = documented.find(name);
    if (it == documented.end()) {
      problems.push_back(In(file) + "the options table has no row for " + Form(name, value) + ", which " +
                         std::string(program) + " --help lists");
      continue;
    }
    if (it->second != value) {
      problems.push_back(In(file) + std::string(program) + " --help gives " + Form(name, value) +
                         ", the options table " + Form(name, it->second));
    }
    // Erased even when the values differ; otherwise the same option would be reported again below
    // as one that --help does not list.
    documented.erase(it);
  }
  for (const auto& [name, value] : documented) {
    problems.push_back(In(file) + "the options table lists " + Form(name, value) + ", which " +
                       std::string(program) + " --help does not (renamed or removed?)");
  }
  return problems;
}

std::vector<std::string> ExitStatusProblems(std::span<const host::ExitStatusRow> statuses, std::string_view file,
                                            std::string_view text, std::string_view heading) {
  const MarkdownTable table = FindTable(text, heading, {"exit status", "status"});
  if (!table.error.empty()) return {In(file) + table.error};
  std::vector<std::string> problems;
  std::map<int, std::string> documented;
  for (const std::vector<std::string>& row : table.rows) {
    int status = -1;
    const std::string first = row.empty() ? std::string() : row[0];
    // The number must fill the whole cell: "2" passes, while "2x" parses as 2 but leaves end short
    // of the cell's end and is reported.
    const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), status);
    if (row.size() < 2 || first.empty() || ec != std::errc() || end != first.data() + first.size()) {
      problems.push_back(In(file) + "a row of the exit-status table is not a status and its meaning: " + first);
      continue;
    }
    // Backticks are dropped on the docs' side only; the code's meaning is compared exactly as it
    // stands.
    if (!documented.emplace(status, WithoutBackticks(row[1])).second) {
      problems.push_back(In(file) + "exit status " + first + " stands in two rows");
    }
  }
  for (const host::ExitStatusRow& row : statuses) {
    const auto it = documented.find(row.status);
    const std::string status = std::to_string(row.status);
    if (it == documented.end()) {
      problems.push_back(In(file) + "the exit-status table has no row for exit status " + status);
      continue;
    }
    if (it->second != row.meaning) {
      problems.push_back(In(file) + "exit status " + status + " reads\n  \"" + it->second +
                         "\"\nin the table, and in the code (host/reference/settings/exit_status.cpp)\n  \"" +
                         row.meaning + "\"");
    }
    documented.erase(it);
  }
  for (const auto& [status, meaning] : documented) {
    problems.push_back(In(file) + "the exit-status table has exit status " + std::to_string(status) +
                       ", which the code does not");
  }
  return problems;
}

std::vector<std::string> HelpProblems(std::string_view program, std::span<const host::OptionSpec> specs) {
  std::vector<std::string> problems;
  for (const host::OptionSpec& spec : specs) {
    // Tested before the help text, so a refused option passes whatever its help holds.
    if (spec.refusal != nullptr) continue;
    const std::string name = spec.name;
    if (spec.help != nullptr) {
      if (*spec.help == '\0') problems.push_back(std::string(program) + "'s option " + name + " has an empty help");
      continue;
    }
    bool alias = false;
    // Exactly a dash and one other character, such as "-h"; "--" is ruled out by the last test.
    if (name.size() == 2 && name[0] == '-' && name[1] != '-') {
      for (const host::OptionSpec& other : specs) {
        const std::string long_name = other.name;
        // The alias is matched by letter alone: "-h" is accepted because "--help" has 'h' right
        // after its dashes. The long option needs a non-empty help of its own and at least two
        // characters after the dashes, so "--h" would not do.
        alias = alias || (other.help != nullptr && *other.help != '\0' && long_name.size() > 3 &&
                          long_name.starts_with("--") && long_name[2] == name[1]);
      }
    }
    if (!alias) {
      problems.push_back(std::string(program) + "'s option " + name +
                         " has no help text (only a refused option or a one-dash alias may go without)");
    }
  }
  return problems;
}

}  // namespace kalvenor::docs
