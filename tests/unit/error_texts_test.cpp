/*
 * Holds GetErrorText to the support library's list of expected texts. A code with no entry, inside
 * the table's gaps or far outside it, must give the default text.
 */
#include "aoc_client/error_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/expected_error_texts.h"

namespace kalvenor {
namespace {

using testing::ExpectedErrorText;

constexpr const char* kDefault = testing::kExpectedDefaultErrorText;

TEST(ErrorTextsTest, EveryCodeAroundTheTableGetsItsText) {
  for (int code = -100; code <= 200; ++code) {
    EXPECT_EQ(GetErrorText(code), ExpectedErrorText(code)) << "code " << code;
  }
  // The extremes of int must miss the table too, even where an offset computed from the code would
  // overflow.
  for (int code : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}) {
    EXPECT_EQ(GetErrorText(code), kDefault) << "code " << code;
  }
}

TEST(ErrorTextsTest, TheEdgesOfTheTable) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, kDefault},
      {1, ExpectedErrorText(1)},
      {4, ExpectedErrorText(4)},
      {8, kDefault},
      {22, ExpectedErrorText(22)},
      {42, ExpectedErrorText(42)},
      {46, ExpectedErrorText(46)},
      {52, ExpectedErrorText(52)},
      {57, kDefault},
      {60, ExpectedErrorText(60)},
      {61, kDefault},
      {-1, kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrorText(c.code), c.text) << "code " << c.code;
  // The count does not use ExpectedErrorText, so it also catches an entry missing from both
  // tables, which the comparison above would accept.
  int own_texts = 0;
  for (int code = -100; code <= 200; ++code) {
    if (GetErrorText(code) != kDefault) ++own_texts;
  }
  EXPECT_EQ(own_texts, 26) << "only the 26 listed codes have texts of their own";
}

}  // namespace
}  // namespace kalvenor
