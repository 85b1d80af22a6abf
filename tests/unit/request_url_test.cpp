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

TEST(RequestUrlTest, LoggedUrlHidesEveryByteOfThePassword) {
  struct Case {
    const char* server;
    int port;
    const char* path;
    const char* logged;
  } cases[] = {
      {"http://user:secret@aoc", 80, "/p", "http://user:******@aoc:80/p"},
      {"https://u:p@ss@aoc", 443, "/", "https://u:****@aoc:443/"},  // the last @ ends the user info
      {"http://user@aoc", 80, "/p", "http://user@aoc:80/p"},
      {"http://aoc", 80, "/p?a=b:c@d", "http://aoc:80/p?a=b:c@d"},  // the path is never masked
      {"http://:x@aoc", 80, "/", "http://:*@aoc:80/"},
      {"http://u:@aoc", 80, "/", "http://u:@aoc:80/"},
      {"aoc", 80, "/", "http://aoc:80/"},
      {"http:///u:pw@aoc", 80, "/", "http:///u:**@aoc:80/"},  // libcurl reads past extra slashes
      // Reserved bytes in the password, which libcurl may refuse or read
      // as the start of the path, query or fragment.
      {"http://u:pa/ss@127.0.0.1", 80, "/", "http://u:*****@127.0.0.1:80/"},
      {"http://u:pa?ss@127.0.0.1", 80, "/", "http://u:*****@127.0.0.1:80/"},
      {"http://u:pa#ss@127.0.0.1", 80, "/", "http://u:*****@127.0.0.1:80/"},
      {"https://u:a@b/c?d#e:f@aoc", 8443, "/calls", "https://u:***********@aoc:8443/calls"},
      {"http://u:pw:x@aoc", 80, "/", "http://u:****@aoc:80/"},  // a colon in the password
      {"HTTPS://u:/@aoc", 443, "/", "HTTPS://u:*@aoc:443/"},
      {"u:p/w@aoc", 80, "/", "http://u:***@aoc:80/"},  // no scheme: http is put in front
      {"u:p#w@aoc", 443, "/", "https://u:***@aoc:443/"},
      {"ftp://u:pw@aoc", 80, "/", "http://ftp:******@aoc:80/"},  // more than the password, never less
      {"https://aoc/base?mail=a:b@c", 443, "/", "https://aoc/base?mail=a:*@c:443/"},
      {"https://aoc/x@y", 443, "/", "https://aoc/x@y:443/"},
  };
  for (const Case& c : cases) {
    const std::string logged = LoggedUrl(c.server, c.port, c.path);
    EXPECT_EQ(logged, c.logged) << c.server;
    // Byte for byte the URL libcurl gets, but for the asterisks.
    const std::string url = BuildUrl(c.server, c.port, c.path);
    ASSERT_EQ(logged.size(), url.size()) << c.server;
    for (size_t i = 0; i < url.size(); ++i) {
      EXPECT_TRUE(logged[i] == url[i] || logged[i] == '*') << c.server << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace kalvenor
