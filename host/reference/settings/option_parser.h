// What every program's command line shares, kalvenor-host's
// (option_table.cpp) and aoc-sim's (simulator/command_line.cpp): a table
// with one row per option, read as "--name value" or "--name=value", the
// same refusals (an unknown option, a stray argument, a missing or an
// empty value, a value for a flag, an option refused by its row), and the
// usage lines drawn from the same table. Each program has its own table of
// rows; a row holds an OptionSpec named spec and what the program does
// with the option.
#ifndef KALVENOR_HOST_SETTINGS_OPTION_PARSER_H_
#define KALVENOR_HOST_SETTINGS_OPTION_PARSER_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvenor::host {

struct OptionSpec {
  const char* name;               // "--port"; an alias may have one dash ("-h")
  const char* value_name;         // "N" in the usage; null: a flag, which takes no value
  const char* help;               // null: left out of the usage (an alias, a refused option)
  const char* refusal = nullptr;  // not null: the option is known, and refused with this text
  bool required = false;          // the program does not run without it; the usage says so
};

// The name an argument gives: the part before its first "=".
std::string_view OptionName(std::string_view argument);

// The option at args[*i], whose row's spec is spec (null: the name is not
// in the table): its value goes to *value, from "--name=value" or from the
// next argument (then *i moves onto it); a flag's is empty. Returns what is
// wrong, or an empty text. An error names the option, never its value.
std::string ReadOptionValue(const std::vector<std::string>& args, size_t* i, const OptionSpec* spec,
                            std::string* value);

// The line of the usage for spec: "  --name VALUE", then the help from
// column on (one blank after a longer left part), and " (required)" for an
// option the program needs.
std::string UsageLine(const OptionSpec& spec, size_t column);

template <typename Row>
const Row* FindOptionRow(std::span<const Row> table, std::string_view name) {
  for (const Row& row : table) {
    if (name == row.spec.name) return &row;
  }
  return nullptr;
}

// Reads the arguments in order against the table. Each option goes with
// its value to take(row, value), which returns what is wrong with it or an
// empty text. Stops at the first error and returns it; empty when every
// argument was taken.
template <typename Row, typename Take>
std::string ReadOptions(std::span<const Row> table, const std::vector<std::string>& args, Take&& take) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Row* row = FindOptionRow(table, OptionName(args[i]));
    std::string value;
    std::string error = ReadOptionValue(args, &i, row != nullptr ? &row->spec : nullptr, &value);
    if (error.empty()) error = take(*row, value);
    if (!error.empty()) return error;
  }
  return std::string();
}

// The usage lines of the table's rows that have a help text, in its order.
template <typename Row>
std::string OptionUsage(std::span<const Row> table, size_t column) {
  std::string text;
  for (const Row& row : table) {
    if (row.spec.help != nullptr) text += UsageLine(row.spec, column);
  }
  return text;
}

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_OPTION_PARSER_H_
