// A stop request at every moment the host is asked: for each k from the
// first question to the last of a short poll, the host answers "stop" at the
// k-th call of fnStopRequested. The run must end with the messages that
// moment calls for, keep the calls completed before it, each once, and drop
// the unfinished line; a later poll starts afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "driver/polling_loop.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_curl.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::testing {
namespace {

const char* const kAbortedText = ExpectedErrorText(42);

// The body of every poll, in four pieces: lines 0, 1 and 19 (an invalid
// one) end inside pieces 1 and 3; line 2 has no line end and is parsed
// after a successful transfer.
std::vector<std::string> Pieces() {
  const std::string l1 = NumberedLine(1);
  const std::string l2 = NumberedLine(2);
  // std::string("\n").append(...), not "\n" + ...: GCC 12 warns falsely
  // (-Wrestrict) about the insert that operator+ makes of the latter.
  return {NumberedLine(0) + "\r", std::string("\n").append(l1, 0, 10),
          l1.substr(10) + "\n" + NumberedLine(19) + "\r\n" + l2.substr(0, 5), l2.substr(5)};
}

// Calls completed once `pieces` pieces went through, and after success.
std::vector<std::string> CallsAfter(size_t pieces, bool succeeded) {
  std::vector<std::string> calls;
  if (pieces >= 1) calls.push_back(DeliveredNumber(0));
  if (pieces >= 3) calls.push_back(DeliveredNumber(1));
  if (succeeded) calls.push_back(DeliveredNumber(2));
  return calls;
}

// libcurl's part: the progress callback before every piece and once at the
// end; a nonzero answer aborts the transfer.
CURLcode Transfer(FakeCurl& fake) {
  for (const std::string& piece : Pieces()) {
    if (fake.Progress() != 0) return CURLE_ABORTED_BY_CALLBACK;
    if (fake.Write(piece) != piece.size()) return CURLE_WRITE_ERROR;
  }
  return fake.Progress() != 0 ? CURLE_ABORTED_BY_CALLBACK : CURLE_OK;
}

struct Outcome {
  std::vector<std::string> logs;
  std::vector<std::string> calls;
  std::vector<int32_t> results;
  int stop_calls = 0;
  int inits = 0;
  int cleanups = 0;
};

// Runs the loop with the host's answers given by `stop` (question n from 0).
Outcome RunWith(const std::function<bool(int, const RecordingHost&)>& stop) {
  testing::ScopedScriptedEnv scripted;
  scripted.env().SetStepPerReading(1);
  RecordingHost host;
  host.interval = 0;
  host.path = "/calls&prefix=385";
  host.stop = [&](int n) { return stop(n, host); };
  FakeCurl curl;
  curl.transfer = &Transfer;
  EXPECT_EQ(RunPollingLoop(host.record(), &PollServer), 0);
  Outcome out;
  out.logs = host.Logs();
  for (const testing::RecordedCall& call : host.Calls()) out.calls.push_back(call.number);
  out.results = host.PollResults();
  out.stop_calls = host.stop_calls;
  out.inits = curl.inits;
  out.cleanups = curl.cleanups;
  return out;
}

size_t Count(const std::vector<std::string>& logs, const std::string& text) {
  size_t n = 0;
  for (const std::string& l : logs) n += l == text ? 1 : 0;
  return n;
}

std::vector<std::string> Tail(const std::vector<std::string>& logs, size_t n) {
  return std::vector<std::string>(logs.end() - static_cast<long>(std::min(n, logs.size())), logs.end());
}

// Questions in a run whose host says "stop" right after the first poll:
// one before it, one per progress call, one after it.
int Opportunities() {
  const Outcome full = RunWith([](int, const RecordingHost& h) { return !h.PollResults().empty(); });
  EXPECT_EQ(full.results, std::vector<int32_t>{0});
  EXPECT_EQ(full.calls, CallsAfter(4, true));
  return full.stop_calls;
}

TEST(StopCountdown, AStopThatStaysOnEndsTheRunAtEveryQuestion) {
  const int n = Opportunities();
  ASSERT_EQ(n, 7);  // before the poll, five progress calls, after the poll
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE("stop from question " + std::to_string(k));
    const Outcome out = RunWith([k](int call, const RecordingHost&) { return call + 1 >= k; });
    if (k == 1) {
      EXPECT_EQ(out.logs, std::vector<std::string>{kUnloading});
      EXPECT_TRUE(out.results.empty());
      EXPECT_EQ(out.inits, 0);
      continue;
    }
    EXPECT_EQ(Count(out.logs, kCheck), 1u);
    EXPECT_EQ(out.inits, 1);
    EXPECT_EQ(out.cleanups, 1);
    if (k == n) {
      EXPECT_EQ(out.results, std::vector<int32_t>{0});
      EXPECT_EQ(out.calls, CallsAfter(4, true));
      EXPECT_EQ(Tail(out.logs, 2), (std::vector<std::string>{kDone, kUnloading}));
      EXPECT_EQ(out.stop_calls, n);
      continue;
    }
    // Progress call k - 1 aborts, after k - 2 pieces.
    EXPECT_EQ(out.results, std::vector<int32_t>{1});
    EXPECT_EQ(out.calls, CallsAfter(static_cast<size_t>(k - 2), false));
    EXPECT_EQ(Tail(out.logs, 3),
              (std::vector<std::string>{kStopped, FailureMessage(42, kAbortedText), kUnloading}));
    EXPECT_EQ(Count(out.logs, kDone), 0u);
    EXPECT_EQ(out.stop_calls, k + 1);  // the loop asks once more and stops
  }
}

TEST(StopCountdown, AOneTimeStopAbortsOnlyItsPollAndTheNextPollStartsAfresh) {
  const int n = Opportunities();
  for (int k = 2; k < n; ++k) {
    SCOPED_TRACE("stop at question " + std::to_string(k) + " only");
    // Stop once at question k, and for good after the second poll.
    const Outcome out = RunWith([k](int call, const RecordingHost& h) {
      return call + 1 == k || h.PollResults().size() >= 2;
    });
    EXPECT_EQ(out.results, (std::vector<int32_t>{1, 0}));
    std::vector<std::string> calls = CallsAfter(static_cast<size_t>(k - 2), false);
    for (const std::string& c : CallsAfter(4, true)) calls.push_back(c);
    EXPECT_EQ(out.calls, calls);
    EXPECT_EQ(Count(out.logs, kStopped), 1u);
    EXPECT_EQ(Count(out.logs, FailureMessage(42, kAbortedText)), 1u);
    EXPECT_EQ(Count(out.logs, kDone), 1u);
    EXPECT_EQ(out.inits, 2);
    EXPECT_EQ(out.cleanups, 2);
    // Only complete lines were parsed: the cut line never shows.
    for (const std::string& text : out.logs) {
      if (text.rfind(kPacketHead, 0) != 0) continue;
      const std::string line = text.substr(sizeof kPacketHead - 1);
      EXPECT_TRUE(line == NumberedLine(0) || line == NumberedLine(1) || line == NumberedLine(2) ||
                  line == NumberedLine(19))
          << line;
    }
  }
}

}  // namespace
}  // namespace kalvenor::testing
