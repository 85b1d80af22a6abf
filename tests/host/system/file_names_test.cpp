#include "host/reference/system/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/host/system/file_name_cases.h"

namespace kalvenor::host {
namespace {

TEST(FileNamesTest, WindowsDeviceNamesAndStrippedEndsAreRefusedWhereverTheyStand) {
  for (const testing::WindowsNameCase& c : testing::kWindowsNameCases) {
    EXPECT_EQ(WindowsNameProblem(c.path), c.problem) << "'" << c.path << "'";
  }
}

TEST(FileNamesTest, BytesThatDoNotDecodeAsUtf8AreEscapedAndTheRestKept) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"/var/lib/kalvenor/calls.db", "/var/lib/kalvenor/calls.db"},
      {"C:\\ra\xC4\x8Duni\\calls.db", "C:\\ra\xC4\x8Duni\\calls.db"},  // č, valid UTF-8
      {"/data/ra\xE8uni/calls.csv", "/data/ra\\xE8uni/calls.csv"},    // č in code page 1250
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\x80lone", "\\x80lone"},                                     // a continuation byte alone
      {"\xC0\xAF", "\\xC0\\xAF"},                                     // an overlong '/'
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                            // overlong in three bytes
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                            // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                   // beyond U+10FFFF
      {"cut \xE2\x82", "cut \\xE2\\x82"},                             // cut short at the end
      {"\xE2\x82\xAC and \xF0\x9F\x93\x9E", "\xE2\x82\xAC and \xF0\x9F\x93\x9E"},  // € and a 4-byte sign
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUndecodable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace kalvenor::host
