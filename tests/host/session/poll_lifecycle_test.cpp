/*
 * Plays whole polls through the record, from the check message to fnPollResult, and checks the
 * summary line, the failure count and the exit status that follow. One test feeds a database and a
 * calls file with the same calls twice, another makes each trace write fail, and a third stops a
 * poll by signal. ExitStatus is then checked alone on hand-set counters.
 */
#include "host/collector/session/poll_lifecycle.h"

#include <gtest/gtest.h>

#include <string>

#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/session/session_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(CallbacksTest, ThePollSummaryCountsWhatTheDriverReported) {
  CallsCsvFile csv;
  SqliteCallStore db;
  std::string error;
  std::string note;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error)) << error;
  ASSERT_TRUE(csv.Open(dir_.File("calls.csv"), &error, &note)) << error;
  state_.csv = &csv;
  state_.db = &db;
  // Days with the time as a fraction: 45351 is 2024-02-29, and 49530 s of 86400 give 13:45:30.
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  // The second poll repeats the first one's lines, which shows that a call already stored is
  // counted as such and not added again.
  for (int poll = 0; poll < 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    Packet("line 1");
    Log((std::string(kalvenor::testing::kValidHead) + "Broj: '0911'").c_str());
    // The driver's byte 9A comes out as the UTF-8 pair C5 A1 in the log and the calls file. The
    // span is in days too, so 307 / 86400 is 307 s.
    Deliver("0911", "01\x9A", 12.5, start, 307.0 / 86400.0);
    Packet("line 2");
    Log((std::string(kalvenor::testing::kInvalidHead) + "Broj: ???").c_str());
    // A further log line about the same invalid line; it must not raise the count of 2 invalid.
    Log("(line 2)");
    // Neither a call nor an invalid message follows this line, so it is the one counted as
    // dropped.
    Packet("line 3 with a true flag");
    Log(kalvenor::testing::LineTooLongMessage(1048577, "AOC|1").c_str());
    // Two more lines make 6 received and 3 delivered. 0922 is new; the last call matches the
    // stored one in all but its amount, 9.75 against 12.5, so it conflicts instead of replacing
    // it.
    if (poll == 1) {
      Packet("line 4");
      Deliver("0922", "01", 0.0, start, 1.0 / 1440.0);
      Packet("line 5");
      Deliver("0911", "01\x9A", 9.75, start, 307.0 / 86400.0);
    }
    record_.fnPollResult(record_.pContext, 0);
  }
  const std::string log = LogText();
  // The line too long to be parsed is received and counts as invalid.
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 4 lines received, 1 calls delivered, 2 invalid, 1 dropped, "
                     "1 new, 0 already stored, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: poll 2 succeeded: 6 lines received, 3 calls delivered, 2 invalid, 1 dropped, "
                     "1 new, 1 already stored, 1 conflicting, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: conflict: the call of 0911 to 01\xC5\xA1 at 2024-02-29 13:45:30 lasting 307 s "
                     "is stored with the amount 12.5; this poll delivered it with 9.75; the stored amount is kept and this delivery is "
                     "recorded in call_conflicts\n"),
            std::string::npos)
      << log;
  // With a database the calls file gets each call once, when it is stored.
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")),
            CsvHeader() + "2024-02-29 13:45:30,307,0911,01\xC5\xA1,12.5\r\n2024-02-29 13:45:30,60,0922,01,0\r\n");
}

TEST_F(CallbacksTest, AFailedWriteFailsThePollInEveryPollWithItsCause) {
  // /dev/full takes no byte: every write fails with ENOSPC.
  TraceFile trace;
  std::string error;
  ASSERT_TRUE(trace.Open("/dev/full", &error)) << error;
  state_.trace = &trace;
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  for (int poll = 1; poll <= 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    record_.fnTraceSent(record_.pContext, block, 16);
    // The driver reports success, yet the poll has to count as failed because its trace could not
    // be written.
    record_.fnPollResult(record_.pContext, 0);
  }
  EXPECT_EQ(state_.polls_failed, 2);
  const std::string log = LogText();
  for (const char* poll : {"1", "2"}) {
    EXPECT_NE(log.find(std::string("kalvenor-host: poll ") + poll +
                       " failed: 0 lines received, 0 calls delivered, 0 invalid, 0 dropped, "),
              std::string::npos)
        << poll << "\n" << log;
  }
  const std::string cause = "cannot write the trace file /dev/full: No space left on device";
  EXPECT_NE(log.find("kalvenor-host: " + cause + "\n"), std::string::npos) << log;
  // Both searches find the same place if the text occurs once, so a difference proves that more
  // than one summary ends with the cause.
  EXPECT_NE(log.rfind(" s; " + cause + "\n"), log.find(" s; " + cause + "\n")) << "said in one poll only\n" << log;
}

TEST_F(CallbacksTest, ASignalledStopIsNotAFailure) {
  state_.options.polls = 1;
  Log(kalvenor::testing::kCheck);
  g_signalled = true;
  // The driver's result is 1, as for a failure; the signal set before it makes this poll a stopped
  // one.
  record_.fnPollResult(record_.pContext, 1);
  EXPECT_EQ(state_.polls_failed, 0);
  EXPECT_EQ(ExitStatus(state_), 0);
  EXPECT_NE(LogText().find("kalvenor-host: poll 1 stopped: 0 lines received"), std::string::npos) << LogText();
}

// The state takes the stop check as a plain function pointer, hence two small functions instead of
// a captured value.
bool Stopped() { return true; }
bool NotStopped() { return false; }

TEST(ExitStatusTest, FollowsThePolls) {
  struct Case {
    int limit, done, failed;
    bool stopped;
    int expected;
  };
  // With a limit, 0 needs every poll done, or a stop, and none failed: 2 of 3 gives 1, the same
  // with a stop gives 0, and a failed poll gives 1 despite the stop.
  const Case cases[] = {
      {1, 1, 0, false, 0}, {1, 1, 1, false, 1}, {1, 0, 0, false, 1}, {3, 3, 0, false, 0},
      {3, 2, 0, false, 1}, {3, 2, 0, true, 0},  {3, 2, 1, true, 1},  {1, 0, 0, true, 0},
      // Without a limit the host runs until it is stopped: its polls have
      // reported themselves, and the stop is a success.
      {0, 0, 0, true, 0},  {0, 5, 0, true, 0},  {0, 5, 2, true, 0},
  };
  for (const Case& c : cases) {
    HostState state;
    state.options.polls = c.limit;
    state.polls_done = c.done;
    state.polls_failed = c.failed;
    state.stop_signalled = c.stopped ? &Stopped : &NotStopped;
    EXPECT_EQ(ExitStatus(state), c.expected)
        << "limit " << c.limit << " done " << c.done << " failed " << c.failed << " stopped " << c.stopped;
  }
}

}  // namespace
}  // namespace kalvenor::host
