// Tests that take minutes, left out of the sanitizer runs: a body that
// stalls until the client's own time-out of 180 seconds ends the transfer,
// and the error text of every int.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "aoc_client/error_texts.h"
#include "aoc_client/request_cycle.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/recording_host.h"

namespace kalvenor::testing {
namespace {

const char* const kTimeoutText = ExpectedErrorText(28);
constexpr const char* kWatchdogText = testing::kTimedOut;

TEST(LongFaults, AStalledBodyEndsWithTheClientsOwnTimeOutAfter180Seconds) {
  ChildServer server(
      [](int socket, int) {
        SendAll(socket, Head(100000) + NumberedLine(0) + "\r\n" + NumberedLine(1) + "\n" +
                            NumberedLine(2).substr(0, 30));
        sleep(230);  // holds the connection open and sends nothing more
      },
      1, 260);
  testing::RecordingHost host;
  host.port = server.port();
  host.path = "/calls&prefix=385";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollServer(host.record()), 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stalled body: the poll ended after %.1f s\n", seconds);

  EXPECT_GE(seconds, 179.0);
  EXPECT_LT(seconds, 200.0);
  const std::vector<std::string> logs = host.Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), FailureMessage(28, kTimeoutText));
  for (const std::string& text : logs) {
    EXPECT_NE(text, kWatchdogText);  // 180 s is 3 whole minutes: the watchdog lets it run
    EXPECT_NE(text, kDone);
  }
  std::vector<std::string> numbers;
  for (const testing::RecordedCall& call : host.Calls()) numbers.push_back(call.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{DeliveredNumber(0), DeliveredNumber(1)}));
}

// Every int, in four quarters that CTest runs side by side.
class ErrorTextSweep : public ::testing::TestWithParam<int> {};

TEST_P(ErrorTextSweep, EveryIntOfTheQuarterHasItsErrorText) {
  const long long quarter = 1LL << 30;
  const long long first = static_cast<long long>(INT_MIN) + GetParam() * quarter;
  long long wrong = 0;
  long long first_wrong = 0;
  for (long long code = first; code < first + quarter; ++code) {
    const int c = static_cast<int>(code);
    if (GetErrorText(c) != testing::ExpectedErrorText(c)) {
      if (wrong++ == 0) first_wrong = code;
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong code: " << first_wrong;
}

INSTANTIATE_TEST_SUITE_P(Quarters, ErrorTextSweep, ::testing::Range(0, 4));

}  // namespace
}  // namespace kalvenor::testing
