#include "aoc_client/header_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvenor {
namespace {

using namespace std::string_literals;

TEST(HeaderMaskTest, CredentialLinesAreMaskedAndEverythingElseIsKept) {
  struct Case {
    const char* name;
    std::string block;
    std::string masked;
  } cases[] = {
      {"request with Authorization",
       "GET /calls HTTP/1.1\r\nHost: aoc\r\nAuthorization: Basic dXNlcjpwdw==\r\nAccept: */*\r\n\r\n",
       "GET /calls HTTP/1.1\r\nHost: aoc\r\nAuthorization: ******************\r\nAccept: */*\r\n\r\n"},
      {"at the block's start", "Authorization: Basic abc\r\nHost: aoc\r\n",
       "Authorization: *********\r\nHost: aoc\r\n"},
      {"lower case, no blank", "authorization:Basic abc\n", "authorization:*********\n"},
      {"capitals", "AUTHORIZATION: x\r\n", "AUTHORIZATION: *\r\n"},
      {"mixed case", "X: 1\naUtHoRiZaTiOn: secret\n", "X: 1\naUtHoRiZaTiOn: ******\n"},
      {"spaces and tabs after the colon", "Authorization: \t \tBasic a b\r\n",
       "Authorization: \t \t*********\r\n"},
      {"blank inside the value", "Authorization: Basic  a\t\r\n", "Authorization: *********\r\n"},
      {"at the block's end without a line end", "Host: aoc\r\nAuthorization: Basic abc",
       "Host: aoc\r\nAuthorization: *********"},
      {"after an LF alone", "Host: aoc\nAuthorization: Basic abc\nX: y\n",
       "Host: aoc\nAuthorization: *********\nX: y\n"},
      {"two credential lines", "Authorization: a\r\nAuthorization: bc\r\n",
       "Authorization: *\r\nAuthorization: **\r\n"},
      {"Proxy-Authorization", "Proxy-Authorization: Basic cHJveHk=\r\nHost: aoc\r\n",
       "Proxy-Authorization: **************\r\nHost: aoc\r\n"},
      {"proxy-authorization in lower case", "Host: aoc\r\nproxy-authorization:\tBasic x\r\n",
       "Host: aoc\r\nproxy-authorization:\t*******\r\n"},
      {"high bytes and a NUL in the value", "Authorization: \xE8\x9A\0\xFF\r\n"s,
       "Authorization: ****\r\n"},
      {"name and colon alone", "Authorization:", "Authorization:"},
      {"only blanks after the colon", "Authorization:  \t\r\n", "Authorization:  \t\r\n"},
      {"name without a colon at the end", "Authorization", "Authorization"},
      {"name cut short", "Authorizatio", "Authorizatio"},
      {"longer name", "Authorization-Foo: Basic abc\r\n", "Authorization-Foo: Basic abc\r\n"},
      {"name with more in front", "X-Authorization: Basic abc\r\n",
       "X-Authorization: Basic abc\r\n"},
      {"blank before the colon", "Authorization : Basic abc\r\n", "Authorization : Basic abc\r\n"},
      {"blank before the name", " Authorization: Basic abc\r\n", " Authorization: Basic abc\r\n"},
      {"name inside a value", "Host: Authorization: Basic abc\r\n",
       "Host: Authorization: Basic abc\r\n"},
      {"Proxy- alone", "Proxy-: x\r\n", "Proxy-: x\r\n"},
      {"empty block", "", ""},
  };
  for (const Case& c : cases) {
    const std::string original = c.block;
    const std::string masked = MaskCredentialHeaders(c.block.data(), c.block.size());
    EXPECT_EQ(masked, c.masked) << c.name;
    EXPECT_EQ(masked.size(), c.block.size()) << c.name;
    EXPECT_EQ(c.block, original) << c.name;
  }
}

}  // namespace
}  // namespace kalvenor
