// The generated lines of the support library, as the driver reads them: the
// fault tests check their calls one by one and the benchmarks count them, so
// a line that does not come out as its kind says would make those checks
// pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_texts.h"
#include "tests/support/parse_line.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor {
namespace {

using testing::FixedSizeLine;
using testing::LineKind;
using testing::RecordedCall;
using testing::RecordingHost;

// Counts the messages of the kind that starts with `head`.
int Starting(const std::vector<std::string>& logs, const char* head) {
  int n = 0;
  // rfind with start position 0 can match only at the very beginning, so a head that appears later
  // in a message is not counted.
  for (const std::string& text : logs) n += text.rfind(head, 0) == 0 ? 1 : 0;
  return n;
}

TEST(GeneratedLines, FixedSizeLinesHaveTheirSizeAndComeOutAsTheirKind) {
  testing::ScopedScriptedEnv scripted;
  struct Case {
    uint64_t index;
    LineKind kind;
    size_t messages;
  };
  // The number of messages tells the kinds apart: 2 for a delivered call, 3 for an invalid line, 1
  // for a dropped one. The index 12345678901 does not fit in 32 bits and would show a narrowing on
  // the way.
  const std::vector<Case> cases = {
      {0, LineKind::kValid, 2},          {4711, LineKind::kValid, 2},
      {999999999, LineKind::kValid, 2},  {12345678901, LineKind::kValid, 2},
      {4711, LineKind::kInvalid, 3},     {0, LineKind::kInvalid, 3},
      {4711, LineKind::kDropped, 1},     {9, LineKind::kDropped, 1},
  };
  for (const Case& c : cases) {
    const std::string name = "line " + std::to_string(c.index) + " kind " + std::to_string(static_cast<int>(c.kind));
    const std::string line = FixedSizeLine(c.index, c.kind);
    // The fixed size includes the CR LF, which FixedSizeLine leaves to its caller; hence the 2.
    EXPECT_EQ(line.size() + 2, testing::kFixedSizeLineBytes) << name;
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 26) << name;
    RecordingHost host;
    testing::ParseLine(host.record(), line, testing::kCallPrefix);
    const std::vector<std::string> logs = host.Logs();
    EXPECT_EQ(logs.size(), c.messages) << name;
    // Invalid and dropped lines both deliver no call, so this message is what separates them.
    EXPECT_EQ(Starting(logs, testing::kInvalidHead), c.kind == LineKind::kInvalid ? 1 : 0) << name;
    const std::vector<RecordedCall> calls = host.Calls();
    // ASSERT, because calls[0] is read below and must exist.
    ASSERT_EQ(calls.size(), c.kind == LineKind::kValid ? 1u : 0u) << name;
    if (calls.empty()) continue;
    // The number loses the prefix; the amount is 10 to 99 and its hundredths.
    EXPECT_EQ(calls[0].number.size(), 8u) << name;
    EXPECT_EQ(calls[0].number[0], '1') << name;
    EXPECT_EQ(calls[0].called.rfind("09", 0), 0u) << name;
    // For index 4711 the whole part is 10 + 4711 % 90 = 41 and the hundredths are 4711 % 100 = 11,
    // so 4111 is expected. Rounding is needed since 41.11 has no exact double.
    EXPECT_EQ(std::llround(calls[0].amount * 100), static_cast<long long>((10 + c.index % 90) * 100 + c.index % 100))
        << name;
  }
}

TEST(GeneratedLines, ABodyOfFixedSizeLinesIsItsLinesEachEndedByCrLf) {
  const std::string body = testing::FixedSizeLines(40, 25);
  // Stops the test on a wrong size, so the substr calls below stay inside the body.
  ASSERT_EQ(body.size(), 25 * testing::kFixedSizeLineBytes);
  for (size_t i = 0; i < 25; ++i) {
    const std::string line = body.substr(i * testing::kFixedSizeLineBytes, testing::kFixedSizeLineBytes);
    EXPECT_EQ(line, FixedSizeLine(40 + i) + "\r\n") << "line " << i;
  }
}

TEST(GeneratedLines, NumberedLinesDeliverTheirNumberAndAmountOrFailAsTheyShould) {
  testing::ScopedScriptedEnv scripted;
  for (int64_t i = 0; i < 100; ++i) {
    RecordingHost host;
    testing::ParseLine(host.record(), testing::NumberedLine(i), testing::kCallPrefix);
    const std::vector<std::string> logs = host.Logs();
    const std::vector<RecordedCall> calls = host.Calls();
    // The support library's own predicates sort the lines into valid, dropped and invalid. Tests
    // that rely on these predicates are right only if parsing a line agrees with them, which is
    // what the branches check.
    if (testing::IsValidNumberedLine(i)) {
      ASSERT_EQ(calls.size(), 1u) << "line " << i;
      EXPECT_EQ(calls[0].number, testing::DeliveredNumber(i)) << "line " << i;
      EXPECT_EQ(calls[0].called, testing::kNumberedCalled) << "line " << i;
      EXPECT_EQ(std::llround(calls[0].amount * 100), testing::DeliveredHundredths(i)) << "line " << i;
    } else {
      EXPECT_TRUE(calls.empty()) << "line " << i;
      EXPECT_EQ(Starting(logs, testing::kInvalidHead), testing::IsDroppedNumberedLine(i) ? 0 : 1) << "line " << i;
      if (testing::IsDroppedNumberedLine(i)) {
        EXPECT_EQ(logs.size(), 1u) << "line " << i;
      }
    }
  }
  // Checks the padding to nine digits directly, with a number that already fills all nine, since
  // the loop stops at 99.
  EXPECT_EQ(testing::DeliveredNumber(7), "000000007");
  EXPECT_EQ(testing::DeliveredNumber(123456789), "123456789");
}

}  // namespace
}  // namespace kalvenor
