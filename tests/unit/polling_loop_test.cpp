#include "driver/polling_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor {
namespace {

using testing::kCheck;
using testing::kUnloading;
using testing::HostEvent;
using testing::RecordingHost;
using testing::ScriptedEnv;

// Whole seconds from the scripted clock's start to a logged time, worked
// out from the value's own encoding (days since 1899-12-30, the time of day
// as the fraction) rather than with the driver's span functions.
int64_t SecondsFromStart(const KalvenorDateTime& time) {
  return std::llround((time.dValue - ScriptedEnv::At(0).dValue) * 86400.0);
}

// The loop under test polls through this fake, which records the clock at
// every poll and may take time itself.
struct FakePoll {
  ScriptedEnv* env = nullptr;
  RecordingHost* host = nullptr;
  std::vector<int64_t> at;     // clock seconds when each poll began
  std::vector<int> results;    // what each poll returns, cycled
  int64_t takes_seconds = 0;
};
FakePoll* g_poll = nullptr;

int Poll(HostRecord*) {
  g_poll->at.push_back(g_poll->env->seconds());
  g_poll->env->Advance(g_poll->takes_seconds);
  const size_t n = g_poll->at.size() - 1;
  return g_poll->results.empty() ? 0 : g_poll->results[n % g_poll->results.size()];
}

class PollingLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    poll_.env = &scripted_.env();
    poll_.host = &host_;
    g_poll = &poll_;
    // Each pass of the loop takes one second of the clock.
    host_.on_stop = [this](int) { scripted_.env().Advance(1); };
  }
  void TearDown() override { g_poll = nullptr; }

  // Stops at the given stop question (counted from 0).
  void StopAt(int call) {
    host_.stop = [call](int n) { return n >= call; };
  }

  int32_t RunLoop() { return RunPollingLoop(host_.record(), &Poll); }

  std::vector<int64_t> CheckTimes() const {
    std::vector<int64_t> out;
    for (const HostEvent& e : host_.LogEvents()) {
      if (e.text == kCheck) {
        out.push_back(SecondsFromStart(e.time));
      }
    }
    return out;
  }

  testing::ScopedScriptedEnv scripted_;
  RecordingHost host_;
  FakePoll poll_;
};

TEST_F(PollingLoopTest, StopAtOnceLogsOnlyTheClosingMessage) {
  StopAt(0);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(host_.Sequence(), "SL");
  EXPECT_EQ(host_.Logs(), std::vector<std::string>{kUnloading});
  EXPECT_TRUE(poll_.at.empty());
  EXPECT_TRUE(host_.PollResults().empty());
}

TEST_F(PollingLoopTest, IntervalFivePollsFirstAtSixSecondsAndThenEverySix) {
  host_.interval = 5;
  StopAt(20);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(poll_.at, (std::vector<int64_t>{6, 12, 18}));
  // "Provjera" carries the new reference time itself.
  EXPECT_EQ(CheckTimes(), (std::vector<int64_t>{6, 12, 18}));
}

TEST_F(PollingLoopTest, ResultIsReportedOncePerPollBeforeTheNextStopQuestion) {
  host_.interval = 0;
  poll_.results = {0, 1, 1, 0};
  StopAt(4);
  RunLoop();
  EXPECT_EQ(host_.PollResults(), (std::vector<int32_t>{0, 1, 1, 0}));
  // Start: S; each pass: L(Provjera) R S; end: L.
  EXPECT_EQ(host_.Sequence(), "SLRSLRSLRSLRSL");
  EXPECT_EQ(host_.Logs().back(), kUnloading);
}

TEST_F(PollingLoopTest, TimeAPollTakesCountsTowardTheNextInterval) {
  host_.interval = 5;
  poll_.takes_seconds = 10;  // longer than the interval
  StopAt(8);
  RunLoop();
  // Polls at 6 and, right at the next pass, at 17.
  EXPECT_EQ(poll_.at, (std::vector<int64_t>{6, 17, 28}));
}

TEST_F(PollingLoopTest, ClockSetBackPollsOneIntervalAfterTheNewReading) {
  // Polls at 6 and 12; then the clock goes back: by a whole hour (a change
  // of daylight saving time), by one second, or by more than the
  // interval, right after a poll or in the middle of an interval.
  struct Case {
    const char* name;
    int interval;
    int back_at_call;       // the stop question after which it goes back
    int64_t back_to;        // clock seconds then
    std::vector<int64_t> polls;
  } cases[] = {
      {"an hour, right after a poll", 5, 12, 12 - 3600, {6, 12, 12 - 3600 + 6, 12 - 3600 + 12}},
      {"an hour, mid-interval", 5, 15, 14 - 3600, {6, 12, 14 - 3600 + 6, 14 - 3600 + 12}},
      {"one second behind the last poll", 5, 12, 11, {6, 12, 17, 23}},
      {"to the last poll's second", 5, 12, 12, {6, 12, 18, 24}},
      {"before the start", 5, 15, -100, {6, 12, -94, -88}},
      {"interval 60", 60, 70, 70 - 3600, {61, 70 - 3600 + 61}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.interval = c.interval;
    host.on_stop = [&](int call) {
      if (call == c.back_at_call) {
        scripted_.env().SetSeconds(c.back_to);
      } else {
        scripted_.env().Advance(1);
      }
    };
    host.stop = [&](int call) { return poll_.at.size() >= c.polls.size() || call > 4000; };
    scripted_.env().SetSeconds(0);
    poll_.at.clear();
    RunPollingLoop(host.record(), &Poll);
    EXPECT_EQ(poll_.at, c.polls) << c.name;
  }
}

TEST_F(PollingLoopTest, ClockSetForwardPollsAtTheNextPass) {
  host_.interval = 60;
  host_.on_stop = [this](int call) {
    if (call == 2) scripted_.env().Advance(3600);
    else scripted_.env().Advance(1);
  };
  StopAt(5);
  RunLoop();
  ASSERT_EQ(poll_.at.size(), 1u);
  EXPECT_EQ(poll_.at[0], 3602);
}

TEST_F(PollingLoopTest, IntervalIsReadAfreshOnEveryPass) {
  host_.interval = 1000;
  host_.on_stop = [this](int call) {
    scripted_.env().Advance(1);
    if (call == 10) host_.record()->nInterval = 3;  // changed mid-interval
  };
  StopAt(13);
  RunLoop();
  // At the pass after the change the clock reads 11 > 3: poll at once.
  EXPECT_EQ(poll_.at, (std::vector<int64_t>{11}));
}

TEST_F(PollingLoopTest, NegativeIntervalPollsOnEveryPassAndZeroNeedsASecond) {
  host_.interval = -1;
  host_.on_stop = [](int) {};  // the clock stands still
  StopAt(3);
  RunLoop();
  EXPECT_EQ(poll_.at.size(), 3u);

  RecordingHost still;
  still.interval = 0;
  still.stop = [](int n) { return n >= 3; };
  poll_.at.clear();
  RunPollingLoop(still.record(), &Poll);
  EXPECT_TRUE(poll_.at.empty()) << "the clock never moved, so no second passed";
}

TEST_F(PollingLoopTest, ClosingMessageCarriesTheTimeReadAtTheEnd) {
  host_.interval = 100;
  StopAt(3);
  RunLoop();
  const std::vector<HostEvent> logs = host_.LogEvents();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text, kUnloading);
  EXPECT_EQ(SecondsFromStart(logs[0].time), 4);
}

}  // namespace
}  // namespace kalvenor
