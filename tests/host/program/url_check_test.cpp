/*
 * Runs command lines through the real option parser and checks two results on the options: the URL
 * that RequestUrl builds and whether RequestUrlRefusal objects to it. The second table ties both
 * together, because a refusal has to quote the very URL that RequestUrl gives.
 */
#include "host/collector/program/url_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/reference/settings/options.h"

namespace kalvenor::host {
namespace {

Options Parsed(const std::vector<std::string>& args) {
  const ParseResult result = ParseOptions(args);
  // EXPECT rather than ASSERT: an ASSERT returns without a value and does not compile in a
  // function that returns Options. A bad command line is therefore reported and the test goes on.
  EXPECT_EQ(result.action, Action::kRun) << result.error;
  return result.options;
}

// The URL the module asks libcurl for: scheme, server, ":" port and the
// path without its "&prefix=" clause.
TEST(UrlCheckTest, TheRequestUrlIsTheModulesOwn) {
  struct Case {
    std::vector<std::string> args;
    std::string url;
  };
  // The port is part of every URL, even where it is the scheme's default. Port 443 alone selects
  // https for a bare host, and an https server without --port gets 443. The prefix clause is cut
  // off while the query before it stays, and a path "x" gains its slash.
  const Case cases[] = {
      {{"--server", "aoc.example"}, "http://aoc.example:80/"},
      {{"--server", "aoc.example", "--port", "443"}, "https://aoc.example:443/"},
      {{"--server", "http://127.0.0.1:40123/", "--path", "/calls&prefix=385"}, "http://127.0.0.1:40123/calls"},
      {{"--server", "https://h/calls?day=1&prefix=385"}, "https://h:443/calls?day=1"},
      {{"--server", "[::1]", "--port", "8080", "--path", "x"}, "http://[::1]:8080/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestUrl(Parsed(c.args)), c.url) << c.args[1];
  }
}

TEST(UrlCheckTest, WhatLibcurlRefusesIsNamedWithItsReason) {
  struct Case {
    std::vector<std::string> args;
    bool refused;
  };
  // A blank is refused in the server as well as in the path, and so is a malformed IPv6 address.
  // Bytes above ASCII pass in both places.
  const Case cases[] = {
      {{"--server", "http://127.0.0.1:40123/"}, false},
      {{"--server", "http://127.0.0.1:40123/", "--path", "/calls?day=1&prefix=385"}, false},
      {{"--server", "http://127.0.0.1:40123/ "}, true},
      {{"--server", "127.0.0.1", "--path", "/a b"}, true},
      {{"--server", "127.0.0.1", "--path", "/calls\xC4\x8D"}, false},
      {{"--server", "h\xC4\x8D.example"}, false},
      {{"--server", "http://[::1x]/"}, true},
  };
  for (const Case& c : cases) {
    // Rows hold two or four arguments, so more than two means that the path's value stands at
    // index 3.
    const std::string name = c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : "");
    const std::string refusal = RequestUrlRefusal(Parsed(c.args));
    EXPECT_EQ(!refusal.empty(), c.refused) << name << " gave: " << refusal;
    if (c.refused) {
      const std::string url = RequestUrl(Parsed(c.args));
      EXPECT_NE(refusal.find("\"" + url + "\", which libcurl refuses: "), std::string::npos)
          << name << " gave: " << refusal;
    }
  }
}

}  // namespace
}  // namespace kalvenor::host
