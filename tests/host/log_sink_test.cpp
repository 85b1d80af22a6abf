/*
 * Checks how messages become log lines and what happens when the log cannot be opened or written.
 * The pure functions FormatLogLines and EscapeControls are tested with tables; the fixture opens a
 * sink on a temporary file and reads the text back after each group of messages. The last test
 * uses /dev/full, which opens normally but fails on write, to follow an error from the write to
 * TakeError and standard error.
 */
#include "host/log_sink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

const std::string kStamp = "2024-02-29 13:45:30";
// The stamp has 19 characters and a blank follows it, so continuation lines are indented by 20 to
// align with the first line's text.
const std::string kIndent(kStamp.size() + 1, ' ');

TEST(LogSinkTest, FormatsOneLinePerLineOfTheMessage) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A line feed at the end closes the last line and adds no empty one, while an empty line in the
  // middle is kept as the bare indent. An empty message still gives one stamped line.
  const Case cases[] = {
      {"Provjera", kStamp + " Provjera\n"},
      {"", kStamp + " \n"},
      {"Prekinut je prihvat podataka sa AOC servera\nUzrok: (7) Nije uspjelo povezivanje sa AOC serverom",
       kStamp + " Prekinut je prihvat podataka sa AOC servera\n" + kIndent +
           "Uzrok: (7) Nije uspjelo povezivanje sa AOC serverom\n"},
      {"one\n", kStamp + " one\n"},
      {"a\n\nb", kStamp + " a\n" + kIndent + "\n" + kIndent + "b\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLines(kStamp, c.text), c.expected) << "text " << c.text;
  }
}

TEST(LogSinkTest, ControlBytesAreShownNotObeyed) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Tab and line feed pass through. Bytes above 0x7F are left alone too, since they may be letters
  // of an 8-bit code page.
  const Case cases[] = {
      {"\x1B[2J", "\\x1B[2J"},
      {"a\rb", "a\\x0Db"},
      {"tab\tkept\nand line feed", "tab\tkept\nand line feed"},
      {"del\x7F", "del\\x7F"},
      {"\x9A\xE8", "\x9A\xE8"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.expected) << "text " << c.text;
}

class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sink_.Open(dir_.File("host.log"), &error)) << error;
  }
  std::string Text() { return testing::ReadFile(dir_.File("host.log")); }

  testing::TempDir dir_;
  LogSink sink_;
};

TEST_F(CapturedLog, DriverMessagesAreStampedAndConverted) {
  LogSink& sink = sink_;
  // Times are counted in days: 45351 is 2024-02-29, and 13:45:30 is 49530 of the day's 86400
  // seconds.
  const KalvenorDateTime time{45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, KALVENOR_STATUS_VALID};
  // The literal is split after \x9A because the following "e" is a hex digit and would be read as
  // part of the escape. The byte must arrive in the file as the UTF-8 pair C5 A1.
  sink.DriverMessage(&time, "Bri\x9A" "em Kalvenor.dll iz memorije");
  sink.DriverMessage(&time,
                     "Prekinut je prihvat podataka sa AOC servera\nUzrok: (22) Desila se gre\x9Aka u HTTP protokolu "
                     "prilikom pristupanja AOC serveru");
  // Without a usable time, a placeholder padded to 20 columns keeps the text aligned with stamped
  // lines. A null text gives an empty message.
  const KalvenorDateTime null_time{0.0, KALVENOR_STATUS_NULL};
  sink.DriverMessage(&null_time, "x");
  sink.DriverMessage(nullptr, nullptr);
  EXPECT_EQ(Text(), kStamp + " Bri\xC5\xA1" "em Kalvenor.dll iz memorije\n" + kStamp +
                        " Prekinut je prihvat podataka sa AOC servera\n" + kIndent +
                        "Uzrok: (22) Desila se gre\xC5\xA1ka u HTTP protokolu prilikom pristupanja AOC serveru\n" +
                        "(null time)         x\n" + "(no time)           \n");
}

TEST_F(CapturedLog, HostMessagesCarryTheLocalTime) {
  sink_.HostMessage("kalvenor-host: poll 1 succeeded");
  const std::string text = Text();
  // The current time cannot be predicted, so the length is checked instead: 19 for the stamp, 1
  // blank, 31 for the message and 1 line feed.
  ASSERT_EQ(text.size(), 20U + 31U + 1U) << text;
  EXPECT_EQ(text.substr(19), " kalvenor-host: poll 1 succeeded\n");
}

TEST_F(CapturedLog, ALogFileIsCreatedPrivateAndNeverThroughALink) {
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("host.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  ASSERT_EQ(::symlink(dir_.File("host.log").c_str(), dir_.File("link.log").c_str()), 0);
  LogSink other;
  std::string error;
  EXPECT_FALSE(other.Open(dir_.File("link.log"), &error));
  EXPECT_NE(error.find("cannot open the log file " + dir_.File("link.log") + ": it is a symbolic link"),
            std::string::npos)
      << error;
}

TEST(LogSinkTest, ALogThatCannotBeWrittenIsReportedOnStandardErrorWithItsCause) {
  LogSink sink;
  std::string error;
  ASSERT_TRUE(sink.Open("/dev/full", &error)) << error;
  // The second pass shows that TakeError resets both the error and the count. Two lost driver
  // messages give 2 again, so neither the first pass's losses nor its host message, written after
  // the error was taken, are carried over.
  for (int poll = 1; poll <= 2; ++poll) {
    ::testing::internal::CaptureStderr();
    sink.DriverMessage(nullptr, "Provjera");
    sink.DriverMessage(nullptr, "Kraj dohvata podataka sa AOC servera");
    int64_t lost = 0;
    const std::string taken = sink.TakeError(&lost);
    sink.HostMessage("kalvenor-host: poll summary");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, "cannot write the log file /dev/full: No space left on device") << "poll " << poll;
    EXPECT_EQ(lost, 2) << "poll " << poll;
    EXPECT_NE(said.find("kalvenor-host: cannot write the log file /dev/full: No space left on device\n"),
              std::string::npos)
        << "poll " << poll << ": " << said;
    EXPECT_NE(said.find(" kalvenor-host: poll summary\n"), std::string::npos) << "poll " << poll << ": " << said;
  }
}

}  // namespace
}  // namespace kalvenor::host
