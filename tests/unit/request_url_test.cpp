#include "aoc_client/request_url.h"

#include <gtest/gtest.h>

namespace kalvenor {
namespace {

TEST(RequestUrlTest, SplitPathAndPrefixTable) {
  struct Case {
    const char* configured;
    const char* path;
    const char* prefix;
  } cases[] = {
      {"/calls?day=1&prefix=385", "/calls?day=1", "385"},
      {"calls", "/calls", ""},
      {"", "/", ""},
      {"/", "/", ""},
      {"/a&prefix=1&prefix=2", "/a", "1&prefix=2"},  // split at the first clause
      {"/a&Prefix=385", "/a&Prefix=385", ""},        // other letter case is not the clause
      {"&prefix=385", "/", "385"},
      {"/calls&prefix=", "/calls", ""},
      {"/c&prefix=38&x=1", "/c", "38&x=1"},
      {"x?y&prefix=0", "/x?y", "0"},
  };
  for (const Case& c : cases) {
    const PathAndPrefix result = SplitPathAndPrefix(c.configured);
    EXPECT_EQ(result.path, c.path) << "'" << c.configured << "'";
    EXPECT_EQ(result.prefix, c.prefix) << "'" << c.configured << "'";
  }
}

TEST(RequestUrlTest, UrlFormsTable) {
  struct Case {
    const char* server;
    int port;
    const char* expected;
  } cases[] = {
      {"https://aoc.example", 8443, "https://aoc.example:8443/p"},
      {"HTTPS://Aoc.Example", 8443, "HTTPS://Aoc.Example:8443/p"},  // capitals kept
      {"http://aoc.example", 80, "http://aoc.example:80/p"},
      {"http://aoc.example", 443, "http://aoc.example:443/p"},  // scheme rule before port rule
      {"Http://aoc", 8080, "Http://aoc:8080/p"},
      {"aoc.example", 443, "https://aoc.example:443/p"},
      {"aoc.example", 80, "http://aoc.example:80/p"},
      {"aoc.example", -1, "http://aoc.example:-1/p"},
      {"https:/aoc", 443, "https://https:/aoc:443/p"},
      {"", 80, "http://:80/p"},
      {"100%s", 80, "http://100%s:80/p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildUrl(c.server, c.port, "/p"), c.expected) << c.server << " port " << c.port;
  }
}

TEST(RequestUrlTest, MaskUrlPasswordHidesOnlyTheUserInfoPassword) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://user:secret@aoc:80/p", "http://user:******@aoc:80/p"},
      {"https://u:p@ss@aoc:443/", "https://u:****@aoc:443/"},  // the last @ ends the user info
      {"http://user@aoc:80/p", "http://user@aoc:80/p"},
      {"http://aoc:80/p?a=b:c@d", "http://aoc:80/p?a=b:c@d"},  // an @ in the query is no user info
      {"http://:x@aoc:80/", "http://:*@aoc:80/"},
      {"http://u:@aoc:80/", "http://u:@aoc:80/"},
      {"aoc:80/", "aoc:80/"},
      {"http://aoc:80/", "http://aoc:80/"},
      {"http:///u:pw@aoc:80/", "http:///u:**@aoc:80/"},  // libcurl reads past extra slashes
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrlPassword(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace kalvenor
