#include "host/collector/service/command_line_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvenor::host {
namespace {

// The C runtime's reading of a command line into arguments (the rules of
// CommandLineToArgvW for arguments after the program name): blanks and
// tabs separate; inside quotes they do not; 2n backslashes before a quote
// are n backslashes and the quote toggles quoting; 2n+1 backslashes before
// a quote are n backslashes and a literal quote; other backslashes are
// literal.
std::vector<std::string> ParseCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(CommandLineQuote, EveryArgumentReadsBackAsItWas) {
  const std::vector<std::string> cases = {
      "--server",
      "http://127.0.0.1:8080/",
      "C:\\data\\calls.db",
      "C:\\Program Files\\Kalvenor\\kalvenor.log",
      "/calls&prefix=385",
      "",
      "a b\tc",
      "say \"hi\"",
      "C:\\folder with blank\\",
      "ends in two backslashes\\\\",
      "\\\\server\\share\\x.db",
      "quote after backslashes \\\\\" here",
      "\"",
      "\\",
      "host=/run/postgresql dbname=calls",
  };
  std::string line;
  for (const std::string& arg : cases) {
    if (!line.empty()) line.append(" ");
    line.append(QuoteArgument(arg));
  }
  EXPECT_EQ(ParseCommandLine(line), cases) << line;
  for (const std::string& arg : cases) {
    EXPECT_EQ(ParseCommandLine(QuoteArgument(arg)), std::vector<std::string>{arg}) << "[" << arg << "]";
  }
}

TEST(CommandLineQuote, PlainArgumentsStayUnquoted) {
  for (const std::string arg : {"--log", "C:\\data\\svc.log", "http://a/b?c=d&e"}) {
    EXPECT_EQ(QuoteArgument(arg), arg);
  }
  EXPECT_EQ(QuoteArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

}  // namespace
}  // namespace kalvenor::host
