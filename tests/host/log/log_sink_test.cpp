/*
 * Checks what text the log makes of a message and when that text reaches the file. Some tests turn
 * strings into lines with AppendLogLines; the others open a LogSink on a file in a temporary
 * folder and read the file back. Driver messages are gathered in a block, which is written when it
 * is full, by HostMessage, Flush and TakeError, by a change of the clock's second, and when the
 * sink ends. A test that expects driver text in the file must therefore bring about one of these
 * first.
 */
#include "host/reference/log/log_sink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/host/support/failing_writes.h"
#include "tests/host/support/temp_dir.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::host {
namespace {

// The same moment as the day number 45351 plus 13:45:30 used further down; both must change
// together.
const std::string kStamp = "2024-02-29 13:45:30";
// Twenty blanks: the 19 characters of the stamp and the blank after it, so that later lines of a
// message stand under its first.
const std::string kIndent(kStamp.size() + 1, ' ');
// Supplies the table for text in code page 1250. A null table in its place means that the text is
// UTF-8 already.
const Cp1250ToUtf8 converter_;
namespace expected = kalvenor::testing;

// The lines of one message, as the log writes them.
std::string Lines(std::string_view text, const Cp1250Table* table) {
  std::string out;
  AppendLogLines(kStamp, text, table, &out);
  return out;
}

// Only the first line of a message carries the stamp. One line feed at the end opens no further
// line, so "one\n" gives a single line, while the empty line inside "a\n\nb" is kept as the indent
// alone. An empty message still gives a stamped line.
TEST(LogSinkTest, FormatsOneLinePerLineOfTheMessage) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {expected::kCheck, kStamp + " " + expected::kCheck + "\n"},
      {"", kStamp + " \n"},
      {expected::FailureMessage(7, expected::ExpectedErrorText(7)),
       kStamp + " " + expected::kFailureLine + "\n" + kIndent + expected::kCauseHead + "7) " +
           expected::ExpectedErrorText(7) + "\n"},
      {"one\n", kStamp + " one\n"},
      {"a\n\nb", kStamp + " a\n" + kIndent + "\n" + kIndent + "b\n"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    AppendLogLines(kStamp, c.text, nullptr, &utf8);
    EXPECT_EQ(utf8, c.expected) << "UTF-8 text " << c.text;
    // The text already in the string must survive, since lines are appended to it. The same
    // expected text serves both encodings, so a case added here must read alike in both.
    std::string converted = "kept";
    AppendLogLines(kStamp, c.text, &converter_.table(), &converted);
    EXPECT_EQ(converted, "kept" + c.expected) << "code page 1250 text " << c.text;
  }
}

TEST(LogSinkTest, ControlBytesAreShownNotObeyed) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A control byte becomes a backslash, an x and two upper-case hex digits. Tab is kept, and a
  // line feed splits the message as usual. In the last case the blank before "end" is needed:
  // without it the compiler would read the e as one more digit of the escape.
  const Case cases[] = {
      {"\x1B[2J", "\\x1B[2J"},
      {"a\rb", "a\\x0Db"},
      {"tab\tkept\nand line feed", "tab\tkept\n" + kIndent + "and line feed"},
      {"del\x7F", "del\\x7F"},
      {"\x01\x02\x1F end", "\\x01\\x02\\x1F end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.text, nullptr), kStamp + " " + c.expected + "\n") << "UTF-8 text " << c.text;
    EXPECT_EQ(Lines(c.text, &converter_.table()), kStamp + " " + c.expected + "\n") << "code page 1250 text " << c.text;
  }
  // Bytes above 127: kept in UTF-8 text, converted in code page 1250 text.
  EXPECT_EQ(Lines("\xC5\xA1\x1B", nullptr), kStamp + " \xC5\xA1\\x1B\n");
  // 0x9A is š, C5 A1 in UTF-8, and 0xE8 is č, C4 8D. The escape byte after them is shown in the
  // same way as in UTF-8 text.
  EXPECT_EQ(Lines("\x9A\xE8\x1B", &converter_.table()), kStamp + " \xC5\xA1\xC4\x8D\\x1B\n");
  // In UTF-8 text, bytes that do not decode (a path in code page 1250) are
  // shown too, so that the log stays UTF-8; in code page 1250 text the same
  // bytes are letters.
  EXPECT_EQ(Lines("/data/ra\xE8uni\xC5\xA1/\xFF", nullptr), kStamp + " /data/ra\\xE8uni\xC5\xA1/\\xFF\n");
  EXPECT_EQ(Lines("ra\xE8uni", &converter_.table()), kStamp + " ra\xC4\x8Duni\n");
}

// Gives each test an open sink on a new host.log. A failed assertion in SetUp keeps the test body
// from running, so the tests need not check that the sink is open.
class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sink_.Open(dir_.File("host.log"), &error)) << error;
  }
  // Sees only what has been written to the file; lines still gathered in the sink are missing from
  // it.
  std::string Text() { return testing::ReadFile(dir_.File("host.log")); }

  // Declared before the sink, so it is destroyed after it: the sink writes its last lines when it
  // ends, and the folder must still be there then.
  testing::TempDir dir_;
  LogSink sink_;
};

TEST_F(CapturedLog, DriverMessagesAreStampedAndConverted) {
  LogSink& sink = sink_;
  // Day 45351 counted from 30 December 1899 is 29 February 2024, and 49530 seconds of that day are
  // 13:45:30.
  const KalvenorDateTime time{45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, KALVENOR_STATUS_VALID};
  sink.DriverMessage(&time, expected::kUnloading);
  sink.DriverMessage(&time, expected::FailureMessage(22, expected::ExpectedErrorText(22)).c_str());
  // A null time and a missing one are shown as words in brackets, filled with blanks to the 19
  // characters of a stamp, so the text still begins in the same column. A null message pointer
  // gives a line with empty text.
  const KalvenorDateTime null_time{0.0, KALVENOR_STATUS_NULL};
  sink.DriverMessage(&null_time, "x");
  sink.DriverMessage(nullptr, nullptr);
  sink.Flush();
  EXPECT_EQ(Text(), kStamp + " " + expected::Utf8(expected::kUnloading) + "\n" + kStamp + " " + expected::kFailureLine +
                        "\n" + kIndent + expected::kCauseHead + "22) " +
                        expected::Utf8(expected::ExpectedErrorText(22)) + "\n" +
                        "(null time)         x\n" + "(no time)           \n");
}

TEST_F(CapturedLog, HostMessagesCarryTheLocalTime) {
  sink_.HostMessage("kalvenor-host: poll 1 succeeded");
  const std::string text = Text();
  // The stamp is the current time and cannot be compared, so the length is checked: 20 for the
  // stamp and its blank, 31 for the message, 1 for the line feed. No Flush comes before this,
  // because a host message is written at once.
  ASSERT_EQ(text.size(), 20U + 31U + 1U) << text;
  EXPECT_EQ(text.substr(19), " kalvenor-host: poll 1 succeeded\n");
}

TEST_F(CapturedLog, ALogFileIsCreatedPrivateAndNeverThroughALink) {
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("host.log").c_str(), &info), 0);
  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so
  // none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  // The link leads to an ordinary log file that exists, so the refusal below can only come from
  // the link itself.
  ASSERT_EQ(::symlink(dir_.File("host.log").c_str(), dir_.File("link.log").c_str()), 0);
  LogSink other;
  std::string error;
  EXPECT_FALSE(other.Open(dir_.File("link.log"), &error));
  EXPECT_NE(error.find("cannot open the log file " + dir_.File("link.log") + ": it is a symbolic link"),
            std::string::npos)
      << error;
}

TEST_F(CapturedLog, DriverLinesAreWrittenInBlocksAndBeforeEveryHostLine) {
  // One stamp throughout: only the first line of a new second looks at the
  // clock, so nothing here depends on how fast the test runs.
  const KalvenorDateTime time{45351.5, KALVENOR_STATUS_VALID};
  sink_.DriverMessage(&time, "zero");
  sink_.HostMessage("kalvenor-host: host line");
  const std::string text = Text();
  // The driver's line is 19 + 1 + 4 + 1 = 25 bytes. The host's is a stamp of 19, then a blank, 24
  // bytes of text and a line feed, 26 together.
  ASSERT_EQ(text.size(), 25U + 19U + 26U) << text;
  EXPECT_EQ(text.substr(0, 25), "2024-02-29 12:00:00 zero\n") << "the driver's line first: " << text;
  EXPECT_EQ(text.substr(25 + 19), " kalvenor-host: host line\n") << "then the host's, at once: " << text;
  sink_.DriverMessage(&time, expected::kCheck);
  EXPECT_EQ(Text(), text) << "a driver line waits in the block";
  // A full block is written without being asked; what is left, on Flush.
  const std::string line(1000, 'a');
  for (int i = 0; i < 100; ++i) sink_.DriverMessage(&time, line.c_str());
  // Each long line takes 20 + 1000 + 1 = 1021 bytes. The line still waiting from before takes 29:
  // the stamp, a blank, 8 bytes of text and a line feed.
  const size_t one = 20 + line.size() + 1;
  const size_t provjera = 29;
  const size_t written = Text().size() - text.size();
  // 64 KiB are 65536 bytes, about 64 of the long lines, so 60 leaves some room below. All 100
  // lines come to 102100 bytes, too few to fill a second block, so some must still be waiting.
  EXPECT_GE(written, provjera + 60U * one) << "about 64 KiB are written once gathered";
  EXPECT_LT(written, provjera + 100U * one) << "the rest waits for the next write";
  // Taking off the short line leaves a multiple of 1021 only if no line was cut in two.
  EXPECT_EQ((written - provjera) % one, 0U) << "blocks end at line ends";
  sink_.Flush();
  EXPECT_EQ(Text().size() - text.size(), provjera + 100U * one);
  int64_t lost = 0;
  EXPECT_EQ(sink_.TakeError(&lost), "");
  EXPECT_EQ(lost, 0);
}

TEST_F(CapturedLog, TakeErrorAndTheEndOfTheSinkWriteWhatIsGathered) {
  sink_.DriverMessage(nullptr, "first");
  int64_t lost = 0;
  // Asking for the error has to write the block first, or a failure of that write would go
  // unreported.
  sink_.TakeError(&lost);
  EXPECT_EQ(Text(), "(no time)           first\n");
  {
    // The inner scope ends this sink before the file is read; nothing else here writes its line.
    LogSink other;
    std::string error;
    ASSERT_TRUE(other.Open(dir_.File("other.log"), &error)) << error;
    other.DriverMessage(nullptr, "last");
  }
  EXPECT_EQ(testing::ReadFile(dir_.File("other.log")), "(no time)           last\n");
}

TEST(LogSinkTest, ALineWaitsAtMostUntilTheClocksNextSecond) {
  // The first line of a new second writes the block when the clock has
  // moved on since the last write; Tick does the same between lines (the
  // driver asks whether to stop while a transfer runs).
  kalvenor::testing::ScopedScriptedEnv clock;
  // The scripted clock moves only when the test moves it, so the waits below do not depend on real
  // time.
  testing::TempDir dir;
  LogSink sink;
  std::string error;
  ASSERT_TRUE(sink.Open(dir.File("host.log"), &error)) << error;
  const auto text = [&dir] { return testing::ReadFile(dir.File("host.log")); };
  const KalvenorDateTime first{45351.5, KALVENOR_STATUS_VALID};
  const KalvenorDateTime next{45351.5 + 1.0 / 86400.0, KALVENOR_STATUS_VALID};
  sink.HostMessage("kalvenor-host: start");  // the last write: now
  const size_t start = text().size();
  sink.DriverMessage(&first, "one");
  // This line begins a new driver second, but the clock still stands at the last write, so neither
  // it nor the Tick after it writes.
  sink.DriverMessage(&next, "two");
  sink.Tick();
  EXPECT_EQ(text().size(), start) << "written within the clock's second";
  clock.env().Advance(1);
  sink.DriverMessage(&next, "three");
  // The clock has moved on, yet a line with the same driver stamp does not look at it. That leaves
  // the writing to Tick.
  EXPECT_EQ(text().size(), start) << "a line of the same driver second waits";
  sink.Tick();
  EXPECT_EQ(text().substr(start), "2024-02-29 12:00:00 one\n2024-02-29 12:00:01 two\n2024-02-29 12:00:01 three\n");
  // A clock set back is another second too: nothing waits for it to catch up.
  sink.DriverMessage(&next, "four");
  clock.env().SetSeconds(-3600);
  sink.Tick();
  EXPECT_NE(text().find("three\n2024-02-29 12:00:01 four\n"), std::string::npos) << text();
  // The first line of a new driver second writes too, once the clock moved.
  const KalvenorDateTime later{45351.5 + 2.0 / 86400.0, KALVENOR_STATUS_VALID};
  sink.DriverMessage(&next, "five");
  clock.env().Advance(1);
  // The line that sets off the write goes out with the block, so "six" is in the file without a
  // Tick.
  sink.DriverMessage(&later, "six");
  EXPECT_NE(text().find("five\n2024-02-29 12:00:02 six\n"), std::string::npos) << text();
}

TEST(LogSinkTest, ALogThatCannotBeWrittenIsReportedOnStandardErrorWithItsCause) {
  testing::TempDir dir;
  const std::string path = dir.File("host.log");
  LogSink sink;
  std::string error;
  ASSERT_TRUE(sink.Open(path, &error)) << error;
  ASSERT_TRUE(testing::MakeWritesFail(sink.file().descriptor(), path));
  const std::string cause = "cannot write the log file " + path + ": Bad file descriptor";
  // The second round shows that TakeError starts afresh: it reports the cause again, and 2 lost
  // lines rather than 4.
  for (int poll = 1; poll <= 2; ++poll) {
    ::testing::internal::CaptureStderr();
    sink.DriverMessage(nullptr, expected::kCheck);
    sink.DriverMessage(nullptr, expected::kDone);
    int64_t lost = 0;
    // The two driver lines are only gathered until here; this call tries to write them, fails and
    // counts both as lost. The host line after it goes to standard error and is not counted, or
    // the next round would find 3.
    const std::string taken = sink.TakeError(&lost);
    sink.HostMessage("kalvenor-host: poll summary");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, cause) << "poll " << poll;
    EXPECT_EQ(lost, 2) << "poll " << poll;
    EXPECT_NE(said.find("kalvenor-host: " + cause + "\n"), std::string::npos)
        << "poll " << poll << ": " << said;
    EXPECT_NE(said.find(" kalvenor-host: poll summary\n"), std::string::npos) << "poll " << poll << ": " << said;
  }
}

}  // namespace
}  // namespace kalvenor::host
