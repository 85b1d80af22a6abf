// The options of kalvenor-host, one row each: the parser (options.cpp) and
// --help both read this table; option_parser.h reads the command line
// against it.
#ifndef KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_
#define KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_

#include <span>
#include <string>

#include "host/reference/settings/option_parser.h"
#include "host/reference/settings/options.h"

namespace kalvenor::host {

// A flag has neither field; a text option names its field in text, a
// number option in number, with its bounds.
struct HostOption {
  OptionSpec spec;
  std::string Options::*text = nullptr;
  int Options::*number = nullptr;
  long min = 0;
  long max = 0;
};

std::span<const HostOption> HostOptionTable();

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_OPTION_TABLE_H_
