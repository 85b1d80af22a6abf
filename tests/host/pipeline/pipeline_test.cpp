#include "host/reference/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/collector/service/service_status_sink.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/pipeline/host_fixture.h"
#include "tests/host/support/failing_writes.h"
#include "tests/host/support/recording_sink.h"

namespace kalvenor::host {
namespace {

TEST_F(HostTest, ThePollSummaryCountsWhatTheDriverReported) {
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error)) << error;
  WithCsv("calls.csv");
  WithStore(&db, &db);
  Start();
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  for (int poll = 0; poll < 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    Packet("line 1");
    Log((std::string(kalvenor::testing::kValidHead) + "Broj: '0911'").c_str());
    Deliver("0911", "01\x9A", 12.5, start, 307.0 / 86400.0);
    Packet("line 2");
    Log((std::string(kalvenor::testing::kInvalidHead) + "Broj: ???").c_str());
    Log("(line 2)");
    Packet("line 3 with a true flag");
    Log(kalvenor::testing::LineTooLongMessage(1048577, "AOC|1").c_str());
    if (poll == 1) {
      Packet("line 4");
      Deliver("0922", "01", 0.0, start, 1.0 / 1440.0);
      Packet("line 5");
      Deliver("0911", "01\x9A", 9.75, start, 307.0 / 86400.0);
    }
    Result(0);
  }
  const std::string log = LogText();
  // The line too long to be parsed is received and counts as invalid.
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 4 lines received, 1 calls delivered, 2 invalid, 1 dropped, "
                     "1 new, 0 already stored, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: poll 2 succeeded: 6 lines received, 3 calls delivered, 2 invalid, 1 dropped, "
                     "1 new, 1 already stored, 1 conflicting deliveries, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: conflict: the call of 0911 to 01\xC5\xA1 at 2024-02-29 13:45:30 lasting 307 s "
                     "is stored with the amount 12.5; this poll delivered it with 9.75; the stored amount is kept, and "
                     "call_conflicts holds this key with this amount (once)\n"),
            std::string::npos)
      << log;
  // With a database the calls file gets each call once, when it is stored.
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")),
            CsvHeader() + "2024-02-29 13:45:30,307,0911,01\xC5\xA1,12.5\r\n2024-02-29 13:45:30,60,0922,01,0\r\n");
}

TEST_F(HostTest, AFailedWriteFailsThePollInEveryPollWithItsCause) {
  // Every write of the trace fails.
  const std::string trace = dir_.File("host.trace");
  WithTrace(trace);
  ASSERT_TRUE(testing::MakeWritesFail(trace_.file().descriptor(), trace));
  Start();
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  for (int poll = 1; poll <= 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    record_.fnTraceSent(record_.pContext, block, 16);
    Result(0);
  }
  EXPECT_EQ(pipeline_->polls_failed(), 2);
  const std::string log = LogText();
  for (const char* poll : {"1", "2"}) {
    EXPECT_NE(log.find(std::string("kalvenor-host: poll ") + poll +
                       " failed: 0 lines received, 0 calls delivered, 0 invalid, 0 dropped, "),
              std::string::npos)
        << poll << "\n" << log;
  }
  const std::string cause = "cannot write the trace file " + trace + ": Bad file descriptor";
  EXPECT_NE(log.find("kalvenor-host: " + cause + "\n"), std::string::npos) << log;
  EXPECT_NE(log.rfind(" s; " + cause + "\n"), log.find(" s; " + cause + "\n")) << "said in one poll only\n" << log;
}

TEST_F(HostTest, ASignalledStopIsNotAFailure) {
  rules_.polls = 1;
  Start();
  Log(kalvenor::testing::kCheck);
  g_signalled = true;
  Result(1);
  EXPECT_EQ(pipeline_->polls_failed(), 0);
  EXPECT_EQ(pipeline_->ExitStatus(), 0);
  EXPECT_NE(LogText().find("kalvenor-host: poll 1 stopped: 0 lines received"), std::string::npos) << LogText();
}

TEST_F(HostTest, TheStopCheckPausesOnlyBetweenPolls) {
  Start();
  EXPECT_EQ(StopAsked(), 0);
  EXPECT_EQ(g_pauses, std::vector<int>{150});
  Log(kalvenor::testing::kCheck);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(StopAsked(), 0) << "call " << i;
  EXPECT_EQ(g_pauses.size(), 1U) << "paused during a poll";
  Result(0);
  EXPECT_EQ(StopAsked(), 0);
  EXPECT_EQ(g_pauses.size(), 2U);
  // A signal answers "stop" at once, inside a poll or between polls.
  Log(kalvenor::testing::kCheck);
  g_signalled = true;
  EXPECT_EQ(StopAsked(), 1);
  Result(1);
  EXPECT_EQ(StopAsked(), 1);
  EXPECT_EQ(g_pauses.size(), 2U);
}

TEST_F(HostTest, APollLimitStopsAfterTheLastPoll) {
  rules_.polls = 2;
  Start();
  for (int poll = 1; poll <= 2; ++poll) {
    EXPECT_EQ(StopAsked(), 0) << "before poll " << poll;
    Log(kalvenor::testing::kCheck);
    Result(poll == 1 ? 0 : 1);
  }
  const size_t pauses = g_pauses.size();
  EXPECT_EQ(StopAsked(), 1);
  EXPECT_EQ(g_pauses.size(), pauses);
  EXPECT_EQ(pipeline_->polls_done(), 2);
  EXPECT_EQ(pipeline_->polls_failed(), 1);
}

// A sink that cannot take a call (out of memory, say).
class ThrowingSink final : public PollSink {
 public:
  unsigned TakesFrequent() const override { return kCalls; }
  void CallDelivered(const DeliveredCall& call) override {
    if (call.row().number == "0922") throw std::bad_alloc();
  }
};

TEST_F(HostTest, ACallTheHostCannotTakeIsNotStoredAndFailsThePoll) {
  WithCsv("calls.csv");
  rules_.tick_ms = 1;
  Start();
  // The same pipeline with one sink more that fails on one call, in front.
  ThrowingSink throwing;
  pipeline_ = std::make_unique<Pipeline>(rules_, &log_, &failures_,
                                         std::vector<PollSink*>{&throwing, &csv_, &log_, &answer_, &counts_});
  adapter_ = std::make_unique<DriverAdapter>(&settings_, pipeline_.get());
  adapter_->FillHostRecord(&record_);
  const double start = 45351.5;
  Log(kalvenor::testing::kCheck);
  for (const char* number : {"0911", "0922", "0933"}) {
    Packet("a line");
    Deliver(number, "01", 1.0, start, 60.0 / 86400.0);
  }
  Result(0);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: poll 1 failed: 3 lines received, 3 calls delivered, 0 invalid, 0 dropped, "
                     "1 not stored, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: cannot handle a delivered call: std::bad_alloc; it is not stored\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(pipeline_->polls_failed(), 1);
  // The other sinks still got it: the calls file has every row.
  std::string rows = CsvHeader();
  for (const char* number : {"0911", "0922", "0933"}) rows += CsvCallRow(CallRow{"2024-02-29 12:00:00", 60, number, "01", 1.0});
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")), rows);
  // The next poll starts clean.
  Log(kalvenor::testing::kCheck);
  Result(0);
  EXPECT_NE(LogText().find("kalvenor-host: poll 2 succeeded: 0 lines received"), std::string::npos);
}

// The statuses the service manager was told, in order.
std::vector<std::string> g_service_status;
void RecordStatus(const std::string& text) { g_service_status.push_back(text); }
void Ignore() {}

// An answer whose status is not 2xx: its body is no list of calls, even when
// it reads as one and the driver delivers them. No sink gets them, so the
// calls file stays as it was; the poll fails in its summary, its exit
// status and what the service manager hears. The driver's own result and
// messages are left as they came. The next 2xx answer is taken again.
TEST_F(HostTest, AnAnswerOtherThan2xxFailsThePollAndNoneOfItsCallsReachesASink) {
  WithCsv("calls.csv");
  struct Case {
    std::string head;  // the answer's status line and headers
    int32_t result;    // the driver's: 3xx bodies it parses, from 400 on libcurl fails the transfer
    int calls;         // delivered by the driver
    std::string tail;  // of the summary, after the duration
  };
  const Case cases[] = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: /v2\r\n\r\n", 0, 3,
       ", HTTP 301; an answer other than 2xx fails the poll: its 3 calls are not stored or written\n"},
      {"HTTP/1.0 302 Found\r\nContent-Length: 450\r\n\r\n", 0, 3,
       ", HTTP 302; an answer other than 2xx fails the poll: its 3 calls are not stored or written\n"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n", 1, 0,
       ", HTTP 404; an answer other than 2xx fails the poll\n"},
      {"HTTP/2 500 \r\n\r\n", 1, 1,
       ", HTTP 500; an answer other than 2xx fails the poll: its 1 calls are not stored or written\n"},
  };
  rules_.polls = static_cast<int>(std::size(cases)) + 1;
  Start();
  ServiceStatusSink service(ServiceNotifier{&Ignore, &Ignore, &RecordStatus, &Ignore});
  pipeline_ = std::make_unique<Pipeline>(rules_, &log_, &failures_,
                                         std::vector<PollSink*>{&csv_, &log_, &answer_, &counts_, &service});
  adapter_ = std::make_unique<DriverAdapter>(&settings_, pipeline_.get());
  adapter_->FillHostRecord(&record_);
  g_service_status.clear();
  const double start = 45351.5;
  int poll = 0;
  for (const Case& c : cases) {
    ++poll;
    Log(kalvenor::testing::kCheck);
    Answer(c.head);
    for (int i = 0; i < c.calls; ++i) {
      Packet("a line");
      Deliver(("091" + std::to_string(i)).c_str(), "01", 1.0, start, 60.0 / 86400.0);
    }
    Result(c.result);
    const std::string log = LogText();
    const std::string head = "kalvenor-host: poll " + std::to_string(poll) + " failed: " + std::to_string(c.calls) +
                             " lines received, " + std::to_string(c.calls) + " calls delivered, 0 invalid, 0 dropped, ";
    const size_t summary = log.find(head);
    ASSERT_NE(summary, std::string::npos) << c.head << "\n" << log;
    EXPECT_EQ(log.find(c.tail, summary), log.find(" s, HTTP", summary) + 2) << c.head << "\n" << log;
    EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")), CsvHeader()) << c.head;
    ASSERT_EQ(g_service_status.size(), static_cast<size_t>(poll));
    EXPECT_EQ(g_service_status.back().rfind(head, 0), 0u) << g_service_status.back();
    EXPECT_EQ(pipeline_->polls_failed(), poll);
  }
  // The driver's messages of the poll are logged as it gave them.
  EXPECT_NE(LogText().find(std::string(" ") + kalvenor::testing::kPacketHead + "a line\n"), std::string::npos);
  // A 2xx answer after them: its calls are taken.
  Log(kalvenor::testing::kCheck);
  Answer("HTTP/1.1 200 OK\r\n\r\n");
  Packet("a line");
  Deliver("0911", "01", 1.0, start, 60.0 / 86400.0);
  Result(0);
  EXPECT_NE(LogText().find("kalvenor-host: poll 5 succeeded: 1 lines received, 1 calls delivered, 0 invalid, "
                           "0 dropped, "),
            std::string::npos)
      << LogText();
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")),
            CsvHeader() + CsvCallRow(CallRow{"2024-02-29 12:00:00", 60, "0911", "01", 1.0}));
  EXPECT_EQ(pipeline_->polls_failed(), 4);
  EXPECT_EQ(pipeline_->ExitStatus(), 1);
}

bool Stopped() { return true; }
bool NotStopped() { return false; }

TEST(ExitStatusTest, FollowsThePolls) {
  struct Case {
    int limit, done, failed;
    bool stopped;
    int expected;
  };
  const Case cases[] = {
      {1, 1, 0, false, 0}, {1, 1, 1, false, 1}, {1, 0, 0, false, 1}, {3, 3, 0, false, 0},
      {3, 2, 0, false, 1}, {3, 2, 0, true, 0},  {3, 2, 1, true, 1},  {1, 0, 0, true, 0},
      // Without a limit the host runs until it is stopped: its polls have
      // reported themselves, and the stop is a success.
      {0, 0, 0, true, 0},  {0, 5, 0, true, 0},  {0, 5, 2, true, 0},
  };
  testing::TempDir dir;
  LogSink log;
  std::string error;
  ASSERT_TRUE(log.Open(dir.File("host.log"), &error)) << error;
  for (const Case& c : cases) {
    PollFailures failures(&log);
    RunRules rules;
    rules.polls = c.limit;
    rules.stop_signalled = c.stopped ? &Stopped : &NotStopped;
    Pipeline pipeline(rules, &log, &failures, {&log});
    for (int poll = 0; poll < c.done; ++poll) {
      pipeline.PollStarted();
      // A write that fails fails the poll, also while a stop is asked for.
      if (poll < c.failed) failures.Record("cannot write the calls file x");
      pipeline.PollEnded(PollEnd{0, true});
    }
    ASSERT_EQ(pipeline.polls_done(), c.done);
    ASSERT_EQ(pipeline.polls_failed(), c.failed);
    EXPECT_EQ(pipeline.ExitStatus(), c.expected)
        << "limit " << c.limit << " done " << c.done << " failed " << c.failed << " stopped " << c.stopped;
  }
}

}  // namespace
}  // namespace kalvenor::host

namespace kalvenor::host {
namespace {

// Names every event it gets; takes the frequent ones it is told to.
class NamingSink final : public PollSink {
 public:
  explicit NamingSink(unsigned takes) : takes_(takes) {}
  unsigned TakesFrequent() const override { return takes_; }
  void PollStarted() override { seen.push_back("started"); }
  void DriverMessage(const KalvenorDateTime*, const char*) override { seen.push_back("message"); }
  void LineReceived() override { seen.push_back("line"); }
  void CallDelivered(const DeliveredCall&) override { seen.push_back("call"); }
  void TraceReceived(const unsigned char*, size_t) override { seen.push_back("received"); }
  void FinishPoll(PollStats*, PollFailures*) override { seen.push_back("finish"); }
  void PollSummed(const PollSummary& summary) override { seen.push_back("summed " + std::to_string(summary.number)); }
  std::vector<std::string> seen;

 private:
  unsigned takes_;
};

TEST(PipelineTest, EveryEventInOrderAndTheFrequentOnesOnlyToTheSinksThatTakeThem) {
  testing::RecordingLines lines;
  PollFailures failures(&lines);
  NamingSink none(0);
  NamingSink all(PollSink::kMessages | PollSink::kLines | PollSink::kCalls | PollSink::kTrace);
  RunRules rules;
  rules.stop_signalled = [] { return false; };
  rules.reopen_requested = [] { return false; };
  Pipeline pipeline(rules, &lines, &failures, {&none, &all});
  EXPECT_NE(pipeline.TakesFrequent() & PollSink::kTrace, 0U);
  const unsigned char byte = 'H';
  const CallRow row;
  pipeline.PollStarted();
  pipeline.DriverMessage(nullptr, "x");
  pipeline.LineReceived();
  pipeline.CallDelivered(DeliveredCall(row));
  pipeline.TraceReceived(&byte, 1);
  pipeline.PollEnded(PollEnd{0, true});
  EXPECT_EQ(none.seen, (std::vector<std::string>{"started", "finish", "summed 1"}));
  EXPECT_EQ(all.seen,
            (std::vector<std::string>{"started", "message", "line", "call", "received", "finish", "summed 1"}));
  // Run returned within a poll: its work is finished, and no summary comes.
  pipeline.PollStarted();
  pipeline.PollEnded(PollEnd{0, false});
  EXPECT_EQ(none.seen, (std::vector<std::string>{"started", "finish", "summed 1", "started", "finish"}));
  EXPECT_EQ(pipeline.polls_done(), 1);
  ASSERT_EQ(lines.lines.size(), 1U);
  EXPECT_EQ(lines.lines[0].rfind("kalvenor-host: poll 1 succeeded: 0 lines received", 0), 0U) << lines.lines[0];
}

}  // namespace
}  // namespace kalvenor::host
