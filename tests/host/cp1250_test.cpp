/*
 * Runs code page 1250 texts through Cp1250ToUtf8 and compares the UTF-8 results byte for byte,
 * first with short table rows, then with one long text.
 */
#include "host/cp1250.h"

#include <gtest/gtest.h>

namespace kalvenor::host {
namespace {

TEST(Cp1250Test, DriverTextsBecomeUtf8) {
  struct Case {
    std::string cp1250;
    std::string utf8;
  };
  // A literal is split where a hex digit follows an escape: "\x9Aem" would take the e into the
  // escape.
  const Case cases[] = {
      {"Bri\x9A" "em Kalvenor.dll iz memorije", "Bri\xC5\xA1" "em Kalvenor.dll iz memorije"},
      {"Istek vremena za \xE8" "ekanje na odgovor AOC servera",
       "Istek vremena za \xC4\x8D" "ekanje na odgovor AOC servera"},
      {"Desila se gre\x9Aka u HTTP protokolu", "Desila se gre\xC5\xA1ka u HTTP protokolu"},
      {"Po\xE8" "etak", "Po\xC4\x8D" "etak"},
      {"\xE8\x9A\x9E\xC8\x8A\x8E\xE6\xF0", "\xC4\x8D\xC5\xA1\xC5\xBE\xC4\x8C\xC5\xA0\xC5\xBD\xC4\x87\xC4\x91"},
      {"Provjera", "Provjera"},
      {"", ""},
      // Bytes that code page 1250 leaves undefined are replaced.
      {"a\x81" "b\x98", std::string("a") + kReplacement + "b" + kReplacement},
      {"\x83\x88\x90", std::string(kReplacement) + kReplacement + kReplacement},
  };
  Cp1250ToUtf8 converter;
  for (const Case& c : cases) {
    EXPECT_EQ(converter.Convert(c.cp1250), c.utf8) << "input " << c.cp1250;
  }
}

TEST(Cp1250Test, LongTextsConvertWhole) {
  Cp1250ToUtf8 converter;
  std::string input;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // Each round adds 3 bytes, 3000 in all, and mixes a letter that grows to two bytes, a plain
    // one and an undefined byte.
    input += "\x9A" "x\x81";
    expected += std::string("\xC5\xA1x") + kReplacement;
  }
  EXPECT_EQ(converter.Convert(input), expected);
}

}  // namespace
}  // namespace kalvenor::host
