// The options of kalvenor-host, one row each: the parser and --help both
// read this table.
#ifndef KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_
#define KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_

#include <string>
#include <string_view>

#include "host/reference/settings/options.h"

namespace kalvenor::host {

enum class OptionKind { kFlag, kText, kNumber };

struct OptionSpec {
  const char* name;
  OptionKind kind;
  const char* value_name;
  const char* help;
  std::string Options::*text = nullptr;
  int Options::*number = nullptr;
  long min = 0;
  long max = 0;
};

// The row of an option such as "--server"; null for a name not in the table.
const OptionSpec* FindOption(std::string_view name);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_
