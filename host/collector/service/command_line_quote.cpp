#include "host/collector/service/command_line_quote.h"

namespace kalvenor::host {

std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string out = "\"";
  size_t i = 0;
  for (;;) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      // The closing quote follows: every backslash doubled.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(argument[i]);
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace kalvenor::host
