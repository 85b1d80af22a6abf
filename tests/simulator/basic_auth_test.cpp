/*
 * Pins down the Basic authentication helpers with fixed tables: the encoder against known texts,
 * the header check against right and wrong credentials, and the comparison beneath equal and
 * unequal strings. The header cases build most of their input with Base64Encode, so an error in
 * the encoder can show up there too.
 */
#include "simulator/basic_auth.h"

#include <gtest/gtest.h>

namespace kalvenor::sim {
namespace {

TEST(BasicAuth, Base64MatchesTheStandardVectors) {
  // The last entry has bytes above 127, which must count as unsigned: FF FE 01 splits into the
  // six-bit values 63, 63, 56 and 1, giving "//4B".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\x01", "//4B"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded) << "'" << plain << "'";
  }
}

TEST(BasicAuth, CredentialsMatchOnlyWhenUserAndPasswordAreRight) {
  // "aoc:pa55" in Base64.
  const std::string good = "YW9jOnBhNTU=";
  struct Case {
    std::string header;
    bool match;
  };
  // The scheme may be in any case and extra blanks around the credentials are ignored, but the
  // scheme itself must be there.
  const Case cases[] = {
      {"Basic " + good, true},
      {"basic " + good, true},
      {"BASIC  " + good + " ", true},
      {"Basic " + Base64Encode("aoc:pa56"), false},
      {"Basic " + Base64Encode("aoc:pa55x"), false},
      {"Basic " + Base64Encode("aod:pa55"), false},
      {"Basic " + Base64Encode("aoc:"), false},
      {"Bearer " + good, false},
      {good, false},
      {"", false},
      {"Basic ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BasicCredentialsMatch(c.header, "aoc", "pa55"), c.match) << "'" << c.header << "'";
  }
  // An empty password matches when it is the configured one.
  EXPECT_TRUE(BasicCredentialsMatch("Basic " + Base64Encode("aoc:"), "aoc", ""));
}

TEST(BasicAuth, ConstantTimeEqualsIsPlainEquality) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEquals("ab", "abc"));
  // The length of 2 keeps the zero byte in the string; without it the text would end at "a" and be
  // equal.
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}

}  // namespace
}  // namespace kalvenor::sim
