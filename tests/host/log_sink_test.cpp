#include "host/log_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kalvenor::host {
namespace {

const std::string kStamp = "2024-02-29 13:45:30";
const std::string kIndent(kStamp.size() + 1, ' ');

TEST(LogSinkTest, FormatsOneLinePerLineOfTheMessage) {
  struct Case {
    std::string text;
    std::string expected;
  };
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
  void SetUp() override { out_ = open_memstream(&buffer_, &size_); }
  void TearDown() override {
    std::fclose(out_);
    std::free(buffer_);
  }
  std::string Text() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

TEST_F(CapturedLog, DriverMessagesAreStampedAndConverted) {
  LogSink sink(out_);
  const KalvenorDateTime time{45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, KALVENOR_STATUS_VALID};
  sink.DriverMessage(&time, "Bri\x9A" "em Kalvenor.dll iz memorije");
  sink.DriverMessage(&time,
                     "Prekinut je prihvat podataka sa AOC servera\nUzrok: (22) Desila se gre\x9Aka u HTTP protokolu "
                     "prilikom pristupanja AOC serveru");
  const KalvenorDateTime null_time{0.0, KALVENOR_STATUS_NULL};
  sink.DriverMessage(&null_time, "x");
  sink.DriverMessage(nullptr, nullptr);
  EXPECT_EQ(Text(), kStamp + " Bri\xC5\xA1" "em Kalvenor.dll iz memorije\n" + kStamp +
                        " Prekinut je prihvat podataka sa AOC servera\n" + kIndent +
                        "Uzrok: (22) Desila se gre\xC5\xA1ka u HTTP protokolu prilikom pristupanja AOC serveru\n" +
                        "(null time)         x\n" + "(no time)           \n");
}

TEST_F(CapturedLog, HostMessagesCarryTheLocalTime) {
  LogSink sink(out_);
  sink.HostMessage("kalvenor-host: poll 1 succeeded");
  const std::string text = Text();
  ASSERT_EQ(text.size(), 20U + 31U + 1U) << text;
  EXPECT_EQ(text.substr(19), " kalvenor-host: poll 1 succeeded\n");
}

}  // namespace
}  // namespace kalvenor::host
