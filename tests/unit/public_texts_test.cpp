// The texts of the public header, filled in as the driver fills them, are
// the texts the tests expect (written out on their own in
// tests/support/expected_texts.h): a host that compares with the header
// compares with what the driver logs.
#include "kalvenor_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/types/text.h"
#include "tests/support/expected_texts.h"

namespace kalvenor {
namespace {

using testing::FailureMessage;

TEST(PublicTextsTest, PlainTextsAreTheDriversTexts) {
  const struct {
    const char* name;
    std::string header;
    std::string expected;
  } cases[] = {
      {"CHECK", KALVENOR_TEXT_CHECK, testing::kCheck},
      {"UNLOADING", KALVENOR_TEXT_UNLOADING, testing::kUnloading},
      {"CONNECTING", KALVENOR_TEXT_CONNECTING, testing::kConnecting},
      {"CONNECT_FAILED", KALVENOR_TEXT_CONNECT_FAILED, testing::kConnectFailed},
      {"SENDING", KALVENOR_TEXT_SENDING, testing::kSending},
      {"DONE", KALVENOR_TEXT_DONE, testing::kDone},
      {"TIMED_OUT", KALVENOR_TEXT_TIMED_OUT, testing::kTimedOut},
      {"STOPPED", KALVENOR_TEXT_STOPPED, testing::kStopped},
      {"LINE_RECEIVED_HEAD", KALVENOR_TEXT_LINE_RECEIVED_HEAD, testing::kPacketHead},
      {"CALL_RECEIVED_HEAD", KALVENOR_TEXT_CALL_RECEIVED_HEAD, testing::kValidHead},
      {"INVALID_CALL_HEAD", KALVENOR_TEXT_INVALID_CALL_HEAD, testing::kInvalidHead},
  };
  for (const auto& c : cases) EXPECT_EQ(c.header, c.expected) << c.name;
}

TEST(PublicTextsTest, FormatsFilledInAreTheDriversMessages) {
  const struct {
    const char* name;
    std::string filled;
    std::string expected;
  } cases[] = {
      {"TRANSFER_FAILED", platform::Format(KALVENOR_TEXT_TRANSFER_FAILED, 7, "AOC server"),
       FailureMessage(7, "AOC server")},
      {"WRITE_ENTER", platform::Format(KALVENOR_TEXT_WRITE_ENTER, 1, 150), testing::WriteEnterMessage(1, 150)},
      {"WRITE_LEAVE", platform::Format(KALVENOR_TEXT_WRITE_LEAVE, 1, 150, 3),
       testing::WriteLeaveMessage(1, 150, 3)},
      {"LINE_TOO_LONG", platform::Format(KALVENOR_TEXT_LINE_TOO_LONG, "1048577", "0|1|2"),
       testing::LineTooLongMessage(1048577, "0|1|2")},
      {"LINE_RECEIVED", platform::Format(KALVENOR_TEXT_LINE_RECEIVED, "a|b"), std::string(testing::kPacketHead) + "a|b"},
      {"CALL_RECEIVED", platform::Format(KALVENOR_TEXT_CALL_RECEIVED, "Broj: '1'"),
       std::string(testing::kValidHead) + "Broj: '1'"},
      {"INVALID_CALL", platform::Format(KALVENOR_TEXT_INVALID_CALL, "Broj: ???"),
       std::string(testing::kInvalidHead) + "Broj: ???"},
      {"RAW_LINE", platform::Format(KALVENOR_TEXT_RAW_LINE, "a|b"), "(a|b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filled, c.expected) << c.name;
}

// Each head is the part of its format in front of the first conversion.
TEST(PublicTextsTest, HeadsBeginTheirFormats) {
  const struct {
    const char* name;
    std::string head;
    std::string format;
  } cases[] = {
      {"TRANSFER_FAILED", KALVENOR_TEXT_TRANSFER_FAILED_HEAD, KALVENOR_TEXT_TRANSFER_FAILED},
      {"WRITE_ENTER", KALVENOR_TEXT_WRITE_ENTER_HEAD, KALVENOR_TEXT_WRITE_ENTER},
      {"WRITE_LEAVE", KALVENOR_TEXT_WRITE_LEAVE_HEAD, KALVENOR_TEXT_WRITE_LEAVE},
      {"LINE_RECEIVED", KALVENOR_TEXT_LINE_RECEIVED_HEAD, KALVENOR_TEXT_LINE_RECEIVED},
      {"LINE_TOO_LONG", KALVENOR_TEXT_LINE_TOO_LONG_HEAD, KALVENOR_TEXT_LINE_TOO_LONG},
      {"CALL_RECEIVED", KALVENOR_TEXT_CALL_RECEIVED_HEAD, KALVENOR_TEXT_CALL_RECEIVED},
      {"INVALID_CALL", KALVENOR_TEXT_INVALID_CALL_HEAD, KALVENOR_TEXT_INVALID_CALL},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format.substr(0, c.format.find('%')), c.head) << c.name;
}

}  // namespace
}  // namespace kalvenor
