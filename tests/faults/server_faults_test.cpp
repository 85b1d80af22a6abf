// Polls of a real libcurl transfer against a server on 127.0.0.1 that
// breaks the conversation in the ways a network and a bad server do: the
// poll must end with the code and text of the break, keep every call that
// was complete before it, each once, and drop the unfinished line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/recording_host.h"

namespace kalvenor::testing {
namespace {

const char* const kDefaultText = ExpectedErrorText(18);
const char* const kSslText = ExpectedErrorText(52);
const char* const kReceiveText = ExpectedErrorText(56);
const char* const kProtocolText = ExpectedErrorText(1);

// Lines 0 and 1 complete, line 2 cut after 20 bytes.
std::string TwoLinesAndAHalf() {
  return NumberedLine(0) + "\r\n" + NumberedLine(1) + "\n" + NumberedLine(2).substr(0, 20);
}

struct Scenario {
  const char* name;
  testing::ConnectionScript script;
  int code;
  const char* text;
  size_t calls;  // calls delivered: lines 0 .. calls - 1
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"promises 1000 bytes, closes after two lines and a half",
       [](int s, int) { SendAll(s, Head(1000) + TwoLinesAndAHalf()); }, 18, kDefaultText, 2},
      {"chunked, closes inside a chunk",
       [](int s, int) {
         const std::string lines = NumberedLine(0) + "\r\n" + NumberedLine(1) + "\r\n";
         char size[16];
         std::snprintf(size, sizeof size, "%zx\r\n", lines.size());
         SendAll(s, std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + size +
                        lines + "\r\n40\r\n" + NumberedLine(2).substr(0, 20));
       },
       18, kDefaultText, 2},
      {"resets the connection after two lines and a half",
       [](int s, int) {
         SendAll(s, Head(1000) + TwoLinesAndAHalf());
         usleep(300 * 1000);  // lets the client read what was sent
         Reset(s);
       },
       56, kReceiveText, 2},
      {"closes after the request without any answer", [](int, int) {}, 52, kSslText, 0},
      {"resets after the request without any answer", [](int s, int) { Reset(s); }, 56, kReceiveText, 0},
      {"closes inside the response head",
       [](int s, int) { SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"); }, 18, kDefaultText,
       0},
      {"answers without a status line",
       [](int s, int) { SendAll(s, NumberedLine(0) + "\r\n" + NumberedLine(1) + "\r\n"); }, 1,
       kProtocolText, 0},
  };
  return scenarios;
}

TEST(ServerFaults, EveryBreakEndsThePollWithItsCodeAndKeepsOnlyTheCompleteCalls) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    ChildServer server(scenario.script, 1, 30);
    testing::RecordingHost host;
    host.port = server.port();
    host.path = "/calls&prefix=385";
    EXPECT_EQ(PollServer(host.record()), 1);
    EXPECT_TRUE(server.Finish());

    const std::vector<std::string> logs = host.Logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), FailureMessage(scenario.code, scenario.text));
    std::vector<std::string> numbers;
    for (const testing::RecordedCall& call : host.Calls()) numbers.push_back(call.number);
    std::vector<std::string> expected;
    for (size_t i = 0; i < scenario.calls; ++i) expected.push_back(DeliveredNumber(static_cast<int64_t>(i)));
    EXPECT_EQ(numbers, expected);
    // Only complete lines reach the parser; the cut one never does.
    size_t packets = 0;
    for (const std::string& text : logs) {
      if (text.rfind(kPacketHead, 0) != 0) continue;
      ASSERT_LT(packets, scenario.calls);
      EXPECT_EQ(text, kPacketHead + NumberedLine(static_cast<int64_t>(packets)));
      ++packets;
    }
    EXPECT_EQ(packets, scenario.calls);
    for (const std::string& text : logs) EXPECT_NE(text, kDone);
  }
}

}  // namespace
}  // namespace kalvenor::testing
