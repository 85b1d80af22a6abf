#include "host/collector/stores/exchange_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/reference/settings/options.h"

namespace kalvenor::host {
namespace {

TEST(ExchangeKeyTest, TheUrlTheModuleRequestsInOneForm) {
  struct Case {
    std::string server;
    int port;
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"127.0.0.1", 80, "/", "http://127.0.0.1:80/"},
      {"http://127.0.0.1", 8080, "/", "http://127.0.0.1:8080/"},
      {"HTTP://LocalHost", 80, "/calls", "http://localhost:80/calls"},
      {"aoc", 443, "/", "https://aoc:443/"},
      {"http://aoc", 443, "/", "http://aoc:443/"},
      {"HTTPS://AOC.Example", 8443, "/x", "https://aoc.example:8443/x"},
      {"aoc", 80, "/?", "http://aoc:80/"},
      {"aoc", 80, "/&prefix=9", "http://aoc:80/"},
      {"aoc", 80, "&prefix=9", "http://aoc:80/"},
      {"aoc", 80, "calls?&prefix=385", "http://aoc:80/calls"},
      {"aoc", 80, "/calls?day=1&prefix=385", "http://aoc:80/calls"},
      {"aoc", 80, "/calls?day=1&apikey=s3cret", "http://aoc:80/calls"},
      {"aoc", 80, "/calls?day=1?", "http://aoc:80/calls"},
      {"aoc", 80, "/calls&Prefix=385", "http://aoc:80/calls&Prefix=385"},
      {"aoc", 80, "", "http://aoc:80/"},
      {"aoc", 80, "/Calls", "http://aoc:80/Calls"},
      {"[::1]", 80, "/", "http://[::1]:80/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalExchange(c.server, c.port, c.path), c.key) << c.server << " " << c.port << " " << c.path;
  }
}

TEST(ExchangeKeyTest, TheWaysOfWritingOneServerGiveOneKey) {
  const std::vector<std::vector<std::string>> ways = {
      {"--server", "http://127.0.0.1:4711/"},
      {"--server", "127.0.0.1", "--port", "4711"},
      {"--server", "HTTP://127.0.0.1:4711"},
      {"--server", "127.0.0.1", "--port", "4711", "--path", "/?"},
      {"--server", "127.0.0.1", "--port", "4711", "--path", "/&prefix=9"},
      {"--server", "http://127.0.0.1:4711/?&prefix=9"},
  };
  for (const std::vector<std::string>& args : ways) {
    const ParseResult parsed = ParseOptions(args);
    ASSERT_EQ(parsed.action, Action::kRun) << args[1] << ": " << parsed.error;
    EXPECT_EQ(CanonicalExchange(parsed.options.server, parsed.options.port, parsed.options.path),
              "http://127.0.0.1:4711/")
        << args[1] << " " << parsed.options.path;
  }
}

TEST(ExchangeKeyTest, TheFormerKeysAreTheSettingsAsWrittenTheQueryAndTheUrlBeforeAName) {
  struct Case {
    std::string path;
    std::string key;
    std::vector<std::string> former;
  };
  const Case cases[] = {
      {"/", "http://aoc:80/", {"aoc:80/"}},
      {"/calls?day=1&apikey=t",
       "http://aoc:80/calls",
       {"aoc:80/calls?day=1&apikey=t", "http://aoc:80/calls?day=1&apikey=t"}},
      {"/?", "zg-1", {"aoc:80/?", "http://aoc:80/"}},
      {"/calls?k=t", "zg-1", {"aoc:80/calls?k=t", "http://aoc:80/calls?k=t", "http://aoc:80/calls"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FormerExchanges("aoc", 80, c.path, c.key), c.former) << c.path << " " << c.key;
}

TEST(ExchangeKeyTest, ANameIsPrintableAndNeverAUrl) {
  struct Case {
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"zagreb-1", ""},
      {"Centrala Split \xC4\x8D", ""},
      {"", "--exchange needs a name"},
      {"a\tb", "--exchange may not hold control characters"},
      {"http://aoc:80/", "--exchange is a name, not a URL"},
      {std::string(201, 'x'), "--exchange is longer than 200 bytes"},
  };
  for (const Case& c : cases) {
    const std::string problem = CheckExchangeName(c.name);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0U) << c.name << ": " << problem;
    }
  }
}

}  // namespace
}  // namespace kalvenor::host
