#include "host/reference/system/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvenor::host {
namespace {

constexpr char kDevice[] = "names the Windows device ";
constexpr char kTrailing[] = "ends in a dot or a blank, which Windows drops from a file's name";

TEST(FileNamesTest, WindowsDeviceNamesAndStrippedEndsAreRefusedWhereverTheyStand) {
  struct Case {
    std::string path;
    std::string problem;  // "" for a name Windows opens as a file
  };
  const Case cases[] = {
      // The devices, alone and with an extension, in any case.
      {"CON", std::string(kDevice) + "CON, not a file"},
      {"nul", std::string(kDevice) + "NUL, not a file"},
      {"Prn.txt", std::string(kDevice) + "PRN, not a file"},
      {"C:\\t\\aux.db", std::string(kDevice) + "AUX, not a file"},
      {"C:\\t\\aux.csv", std::string(kDevice) + "AUX, not a file"},
      {"com1.db", std::string(kDevice) + "COM1, not a file"},
      {"D:/data/LPT9.log", std::string(kDevice) + "LPT9, not a file"},
      {"com9", std::string(kDevice) + "COM9, not a file"},
      {"C:\\t\\con.tar.gz", std::string(kDevice) + "CON, not a file"},
      // The superscript digits (UTF-8), which Windows also counts.
      {"COM\xC2\xB9", std::string(kDevice) + "COM\xC2\xB9, not a file"},
      {"lpt\xC2\xB3.db", std::string(kDevice) + "LPT\xC2\xB3, not a file"},
      {"com\xC2\xB2.log", std::string(kDevice) + "COM\xC2\xB2, not a file"},
      // What Windows strips or ends the name at: blanks before the
      // extension, dots and blanks after, a colon (a device's or a stream's).
      {"aux .db", std::string(kDevice) + "AUX, not a file"},
      {"NUL.", std::string(kDevice) + "NUL, not a file"},
      {"con  ", std::string(kDevice) + "CON, not a file"},
      {"COM1:", std::string(kDevice) + "COM1, not a file"},
      {"C:nul", std::string(kDevice) + "NUL, not a file"},
      {"\\\\?\\C:\\t\\aux.db", std::string(kDevice) + "AUX, not a file"},
      // The device namespace.
      {"\\\\.\\pipe\\kalvenor", "is in the device namespace \\\\.\\ of Windows, not a file"},
      {"\\\\.\\C:\\t\\calls.db", "is in the device namespace \\\\.\\ of Windows, not a file"},
      // A dot or a blank at the end, which Windows drops.
      {"dot.db.", kTrailing},
      {"C:\\t\\blank.db ", kTrailing},
      {"calls.csv. .", kTrailing},
      // Names that only look like devices, and the folders of a path.
      {"console.db", ""},
      {"com10.db", ""},
      {"com0", ""},
      {"lpt", ""},
      {"auxiliary.log", ""},
      {"nul_calls.csv", ""},
      {"com\xC2\xB4.db", ""},
      {"C:\\con\\calls.db", ""},
      {"C:\\aux.d\\calls.db", ""},
      {"C:\\t\\.calls", ""},
      {"C:\\t\\calls.db", ""},
      {"calls.db", ""},
      {"C:\\t\\", ""},
      {"-", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsNameProblem(c.path), c.problem) << "'" << c.path << "'";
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
