/*
 * Checks the texts and the verdict that frame a run: the summary line of a poll, the rule that
 * decides its outcome, and the line logged at start. The functions get their inputs as plain
 * values, including the duration and the current time, so the expected strings can be exact.
 * FormatPollSummary prints the outcome it is given; JudgePoll is where an outcome is derived from
 * the driver's result, the failures, the HTTP status and a stop request.
 */
#include "host/reference/pipeline/poll_summary.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "host/collector/program/start_line.h"
#include "host/reference/system/date_stamp.h"

namespace kalvenor::host {
namespace {

// The dropped count is not set here because the summary derives it: 8 lines with 4 calls and 3
// invalid leave 1 dropped.
PollStats Stats(int64_t lines, int64_t calls, int64_t invalid) {
  PollStats stats;
  stats.lines_received = lines;
  stats.calls_delivered = calls;
  stats.invalid_lines = invalid;
  return stats;
}

TEST(PollSummaryTest, TheLineNamesTheOutcomeTheCountsTheStatusAndEveryFailure) {
  // The 4 delivered calls split into 2 new, 1 already stored and 1 conflicting.
  PollStats stored = Stats(8, 4, 3);
  stored.stored_new = 2;
  stored.stored_existing = 1;
  stored.conflicts = 1;
  stored.http_status = 200;
  PollStats full = Stats(3, 3, 0);
  full.not_stored = 3;
  full.http_status = 200;
  full.failures = {"cannot commit the poll's calls to the database d.db: database or disk is full",
                   "cannot write the log file l.log: No space left on device (3 messages not written)"};
  // An outage: some calls spooled, some found the spool full; then the
  // spool emptied into the database.
  PollStats spooling = Stats(5, 5, 0);
  spooling.spooled = 3;
  spooling.already_spooled = 1;
  spooling.not_stored = 1;
  spooling.spool_waiting = 7;
  spooling.spool_since = 1700000000;
  spooling.http_status = 200;
  // The 7 unspooled calls come from earlier polls and are reported beside the 2 delivered now, not
  // added to them.
  PollStats unspooling = Stats(2, 2, 0);
  unspooling.unspooled = 7;
  unspooling.stored_new = 2;
  unspooling.http_status = 200;
  PollStats unauthorized = Stats(0, 0, 0);
  unauthorized.http_status = 401;
  // Calls held back because of the status are still counted as delivered, so the line shows 0
  // dropped and explains the 3 calls at its end.
  PollStats redirected = Stats(3, 3, 0);
  redirected.held_back = 3;
  redirected.http_status = 301;
  struct Case {
    PollOutcome outcome;
    PollStats stats;
    bool with_db;
    std::string expected;
  };
  // With a database the new and already stored counts are printed even when they are 0; without
  // one they are left out. The other store and spool counts appear only when they are not 0, and
  // the HTTP part only when a status was seen. Failure texts follow in order after semicolons. A
  // poll whose lines were all invalid still succeeds, but the line says so. The spool's time is
  // built with FormatLocalTime because its text depends on the time zone.
  const Case cases[] = {
      {PollOutcome::kSucceeded, Stats(8, 4, 3), false,
       "kalvenor-host: poll 7 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 1.25 s"},
      {PollOutcome::kSucceeded, stored, true,
       "kalvenor-host: poll 7 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 2 new, "
       "1 already stored, 1 conflicting deliveries, 1.25 s, HTTP 200"},
      {PollOutcome::kFailed, full, true,
       "kalvenor-host: poll 7 failed: 3 lines received, 3 calls delivered, 0 invalid, 0 dropped, 0 new, "
       "0 already stored, 3 not stored, 1.25 s, HTTP 200; cannot commit the poll's calls to the database d.db: "
       "database or disk is full; cannot write the log file l.log: No space left on device (3 messages not "
       "written)"},
      {PollOutcome::kFailed, spooling, true,
       "kalvenor-host: poll 7 failed: 5 lines received, 5 calls delivered, 0 invalid, 0 dropped, 0 new, "
       "0 already stored, 3 spooled, 1 already in the spool, 7 waiting in the spool since " +
           FormatLocalTime(1700000000) + ", 1 not stored, 1.25 s, HTTP 200"},
      {PollOutcome::kSucceeded, unspooling, true,
       "kalvenor-host: poll 7 succeeded: 2 lines received, 2 calls delivered, 0 invalid, 0 dropped, 2 new, "
       "0 already stored, 7 stored from the spool, 1.25 s, HTTP 200"},
      {PollOutcome::kFailed, unauthorized, false,
       "kalvenor-host: poll 7 failed: 0 lines received, 0 calls delivered, 0 invalid, 0 dropped, 1.25 s, HTTP 401; "
       "an answer other than 2xx fails the poll"},
      {PollOutcome::kFailed, redirected, true,
       "kalvenor-host: poll 7 failed: 3 lines received, 3 calls delivered, 0 invalid, 0 dropped, 0 new, "
       "0 already stored, 1.25 s, HTTP 301; an answer other than 2xx fails the poll: its 3 calls are not stored "
       "or written"},
      {PollOutcome::kSucceeded, Stats(5, 0, 5), false,
       "kalvenor-host: poll 7 succeeded: 5 lines received, 0 calls delivered, 5 invalid, 0 dropped, 1.25 s; "
       "every line was invalid"},
      {PollOutcome::kStopped, Stats(2, 1, 0), false,
       "kalvenor-host: poll 7 stopped: 2 lines received, 1 calls delivered, 0 invalid, 1 dropped, 1.25 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPollSummary(7, c.outcome, c.stats, c.with_db, 1.25), c.expected) << c.expected;
  }
}

TEST(PollSummaryTest, AFailedWriteOrAnAnswerOtherThan2xxFailsThePollAndAStopIsNoFailure) {
  struct Case {
    int32_t result;
    bool with_failure;
    bool stop;
    int http_status;  // 0: none seen
    PollOutcome expected;
  };
  // A recorded failure or a status outside 2xx decides first and gives failed, even during a stop:
  // result 1 with a stop and HTTP 500 is failed, but with HTTP 200 it is stopped. Next, result 0
  // is a success even when a stop was asked for. Only a nonzero result is excused by the stop.
  // Status 0 does not count as an answer other than 2xx.
  const Case cases[] = {
      {0, false, false, 0, PollOutcome::kSucceeded},   {1, false, false, 0, PollOutcome::kFailed},
      {1, false, true, 0, PollOutcome::kStopped},      {0, false, true, 0, PollOutcome::kSucceeded},
      {0, true, false, 200, PollOutcome::kFailed},     {1, true, true, 200, PollOutcome::kFailed},
      {0, false, false, 200, PollOutcome::kSucceeded}, {0, false, false, 204, PollOutcome::kSucceeded},
      {0, false, false, 299, PollOutcome::kSucceeded}, {0, false, false, 301, PollOutcome::kFailed},
      {0, false, false, 302, PollOutcome::kFailed},    {1, false, false, 404, PollOutcome::kFailed},
      {1, false, true, 500, PollOutcome::kFailed},     {1, false, true, 200, PollOutcome::kStopped},
  };
  for (const Case& c : cases) {
    PollStats stats;
    if (c.with_failure) stats.failures = {"cannot write the trace file t: No space left on device"};
    stats.http_status = c.http_status;
    EXPECT_EQ(JudgePoll(c.result, stats, c.stop), c.expected)
        << "result " << c.result << " failure " << c.with_failure << " stop " << c.stop << " HTTP "
        << c.http_status;
  }
}

// The port is taken out of the server address, and the address is shown without it and without its
// closing slash. Only a flag tells the function that a password exists, so its text cannot reach
// the line.
TEST(StartLineTest, TheSettingsAndTheFirstPollWithoutThePassword) {
  const ParseResult parsed = ParseOptions({"--server", "http://127.0.0.1:40123/", "--path", "/calls&prefix=385",
                                           "--interval", "300", "--user", "ana", "--db", "/var/lib/k/calls.db",
                                           "--tick-ms", "50"});
  // Stops here with the parser's message if the options are refused, since the line below would
  // then be built from settings that were not accepted.
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  // Builds noon of 29 February 2024 in local time: tm_year counts from 1900 and tm_mon from 0.
  // With tm_isdst at -1, mktime works out daylight saving itself, so the expected clock time holds
  // in the machine's own zone.
  std::tm noon{};
  noon.tm_year = 2024 - 1900;
  noon.tm_mon = 1;
  noon.tm_mday = 29;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const std::time_t now = std::mktime(&noon);
  // The first poll is announced one second after the interval: 300 + 1 = 301 s, and 12:00:00 plus
  // 301 s is 12:05:01.
  EXPECT_EQ(FormatStartLine("1.2.3", parsed.options, "/usr/lib/kalvenor/Kalvenor.so", true, now),
            "kalvenor-host 1.2.3 started: server http://127.0.0.1, port 40123, path /calls&prefix=385, interval "
            "300 s, user ana (with a password), module /usr/lib/kalvenor/Kalvenor.so, log standard error, calls "
            "file none, database /var/lib/k/calls.db, trace none, tick 50 ms, polls until stopped; the first poll "
            "comes in about 301 s, at 2024-02-29 12:05:01");
}

}  // namespace
}  // namespace kalvenor::host
