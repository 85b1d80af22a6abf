#include "aoc_client/error_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kalvenor {
namespace {

constexpr char kDefault[] = "Desila se gre\x9Aka u komunikaciji s AOC serverom";
constexpr char kSsl[] = "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
constexpr char kHttp[] = "Desila se gre\x9Aka u HTTP protokolu prilikom pristupanja AOC serveru";
constexpr char kUrl[] = "Pogre\x9Ano je definiran URL AOC servera";

TEST(ErrorTextsTest, EveryTableEntryByteForByte) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {1, "Upotrebljeni internet protokol nije podr\x9E" "an"},
      {2, "Nije uspjela inicijalizacija internet podsustava"},
      {3, kUrl},
      {4, kUrl},
      {5, "Proxy za pristup AOC serveru (internetu) nije dostupan"},
      {6, "AOC server nije dostupan"},
      {7, "Nije uspjelo povezivanje sa AOC serverom"},
      {22, kHttp},
      {23, "Primljeni podaci ne mogu se spremiti"},
      {26, "Ne mogu se pro\xE8itati podaci za slanje AOC serveru"},
      {27, "Nema dovoljno memorije za rad internet podsustava"},
      {28, "Isteklo je vrijeme \xE8" "ekanja na izvr\x9A" "avanje opracije internet podsustava"},
      {33, kHttp},
      {34, kHttp},
      {35, kSsl},
      {42, "Komunikacija je prekinuta"},
      {46, "Definirana je neispravna lozinka za pristup AOC serveru"},
      {51, kSsl},
      {52, kSsl},
      {53, kSsl},
      {54, kSsl},
      {55, "Slanje podataka AOC serveru nije uspjelo"},
      {56, "Primanje podataka sa AOC servera nije uspjelo"},
      {58, kSsl},
      {59, kSsl},
      {60, kSsl},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrorText(c.code), c.text) << "code " << c.code;
}

TEST(ErrorTextsTest, EveryOtherCodeGetsTheDefaultText) {
  const int codes[] = {0, -1, INT_MIN, INT_MAX, 8, 21, 24, 25, 29, 32, 36, 41, 43, 45, 47, 50, 57, 61, 100};
  for (int code : codes) EXPECT_EQ(GetErrorText(code), kDefault) << "code " << code;
  int mapped = 0;
  for (int code = -100; code <= 200; ++code) {
    if (GetErrorText(code) != kDefault) ++mapped;
  }
  EXPECT_EQ(mapped, 26) << "only the 26 listed codes have texts of their own";
}

}  // namespace
}  // namespace kalvenor
