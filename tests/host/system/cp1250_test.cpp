/*
 * Checks the CP1250 to UTF-8 converter from three sides: fixed texts with their expected bytes,
 * each single byte against the system's iconv, and a long input. The single-byte test also holds
 * Convert and the converter's public table to the same answer, so a change to one that misses the
 * other fails here.
 */
#include "host/reference/system/cp1250.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace kalvenor::host {
namespace {

TEST(Cp1250Test, DriverTextsBecomeUtf8) {
  struct Case {
    std::string cp1250;
    std::string utf8;
  };
  // A literal is split after a hex escape when the next letter is itself a hex digit: "\x9A" "em"
  // would otherwise read the e as part of the escape, while "\x9Aka" needs no split.
  const Case cases[] = {
      {"Bri\x9A" "em Kalvenor.dll iz memorije", "Bri\xC5\xA1" "em Kalvenor.dll iz memorije"},
      {"Istek vremena za \xE8" "ekanje na odgovor AOC servera",
       "Istek vremena za \xC4\x8D" "ekanje na odgovor AOC servera"},
      {"Desila se gre\x9Aka u HTTP protokolu", "Desila se gre\xC5\xA1ka u HTTP protokolu"},
      {"Po\xE8" "etak", "Po\xC4\x8D" "etak"},
      {"\xE8\x9A\x9E\xC8\x8A\x8E\xE6\xF0", "\xC4\x8D\xC5\xA1\xC5\xBE\xC4\x8C\xC5\xA0\xC5\xBD\xC4\x87\xC4\x91"},
      {"\x80 \x84\x85\x8A\x9F\xA0\xFF", "\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\xA6\xC5\xA0\xC5\xBA\xC2\xA0\xCB\x99"},
      {"Provjera", "Provjera"},
      {"", ""},
      // The bytes without a character become the C1 controls of the same
      // value, as Windows maps them: distinct from each other and from U+FFFD.
      {"a\x81" "b\x98", "a\xC2\x81" "b\xC2\x98"},
      {"\x83\x88\x90", "\xC2\x83\xC2\x88\xC2\x90"},
  };
  Cp1250ToUtf8 converter;
  for (const Case& c : cases) {
    EXPECT_EQ(converter.Convert(c.cp1250), c.utf8) << "input " << c.cp1250;
  }
}

// Every byte as glibc's iconv converts it alone, asked here directly; the
// five bytes iconv refuses as Windows maps them.
TEST(Cp1250Test, TheTableIsTheSystemsConversionForAll256Bytes) {
  const iconv_t cd = iconv_open("UTF-8", "CP1250");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "this system has no CP1250 in iconv";
  Cp1250ToUtf8 converter;
  int refused = 0;
  for (int byte = 0; byte < 256; ++byte) {
    char in_byte = static_cast<char>(byte);
    char* in = &in_byte;
    size_t in_left = 1;
    char out[8];
    char* dest = out;
    size_t out_left = sizeof out;
    // Puts the descriptor back in its initial state, so that no byte's result depends on the one
    // before, even after a refusal.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string expected;
    // iconv moves dest past what it wrote, so dest - out is the length of the character in UTF-8.
    if (iconv(cd, &in, &in_left, &dest, &out_left) != static_cast<size_t>(-1)) {
      expected.assign(out, static_cast<size_t>(dest - out));
    } else {
      refused += 1;
      // In this range the UTF-8 form is 0xC2 followed by the byte itself: 0x81 becomes C2 81.
      expected = {static_cast<char>(0xC2), static_cast<char>(byte)};  // U+0080 to U+00BF
      EXPECT_TRUE(byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98)
          << "iconv refuses byte " << byte;
    }
    EXPECT_EQ(converter.Convert(std::string(1, static_cast<char>(byte))), expected) << "byte " << byte;
    // The entry is compared by its size, not up to a terminator, so byte 0 counts as a text of one
    // byte.
    const Utf8OfByte& entry = converter.table()[static_cast<size_t>(byte)];
    EXPECT_EQ(std::string(entry.bytes, entry.size), expected) << "table entry " << byte;
  }
  iconv_close(cd);
  EXPECT_EQ(refused, 5) << "glibc's iconv refuses exactly the five bytes without a character";
}

TEST(Cp1250Test, LongTextsConvertWhole) {
  Cp1250ToUtf8 converter;
  std::string input;
  std::string expected;
  // Each round adds 3 bytes of input and 5 of output, so 3000 bytes must become 5000, with none
  // lost as the result grows.
  for (int i = 0; i < 1000; ++i) {
    input += "\x9A" "x\x81";
    expected += "\xC5\xA1x\xC2\x81";
  }
  EXPECT_EQ(converter.Convert(input), expected);
}

}  // namespace
}  // namespace kalvenor::host
