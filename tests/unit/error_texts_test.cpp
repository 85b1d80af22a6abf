#include "aoc_client/error_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/expected_error_texts.h"

namespace kalvenor {
namespace {

using testing::ExpectedErrorText;

constexpr char kDefault[] = "Desila se gre\x9Aka u komunikaciji s AOC serverom";

TEST(ErrorTextsTest, EveryCodeAroundTheTableGetsItsText) {
  for (int code = -100; code <= 200; ++code) {
    EXPECT_EQ(GetErrorText(code), ExpectedErrorText(code)) << "code " << code;
  }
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
      {1, "Upotrebljeni internet protokol nije podr\x9E" "an"},
      {4, "Pogre\x9Ano je definiran URL AOC servera"},
      {8, kDefault},
      {22, "Desila se gre\x9Aka u HTTP protokolu prilikom pristupanja AOC serveru"},
      {42, "Komunikacija je prekinuta"},
      {46, "Definirana je neispravna lozinka za pristup AOC serveru"},
      {52, "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru"},
      {57, kDefault},
      {60, "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru"},
      {61, kDefault},
      {-1, kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrorText(c.code), c.text) << "code " << c.code;
  int own_texts = 0;
  for (int code = -100; code <= 200; ++code) {
    if (GetErrorText(code) != kDefault) ++own_texts;
  }
  EXPECT_EQ(own_texts, 26) << "only the 26 listed codes have texts of their own";
}

}  // namespace
}  // namespace kalvenor
