#include "host/callbacks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

// The stop signal and the pause, scripted.
bool g_signalled = false;
// The state holds plain function pointers, so the fakes keep their script in globals; SetUp clears
// them to keep one test from affecting the next.
std::vector<int> g_pauses;
bool FakeSignalled() { return g_signalled; }
void FakePause(int milliseconds) { g_pauses.push_back(milliseconds); }

// Day 45351 is 2024-02-29 and the fraction is the time of day, so this is noon.
const KalvenorDateTime kTime{45351.5, KALVENOR_STATUS_VALID};

class CallbacksTest : public ::testing::Test {
 protected:
  // The log sink writes to a memory stream, which LogText reads back. The record is filled last,
  // when the state has its settings; changes a test makes to the state afterwards still reach the
  // callbacks through pContext.
  void SetUp() override {
    g_signalled = false;
    g_pauses.clear();
    out_ = open_memstream(&buffer_, &size_);
    log_ = std::make_unique<LogSink>(out_);
    state_.server = "127.0.0.1";
    state_.path = "/calls&prefix=385";
    state_.port = 8080;
    state_.interval = 5;
    state_.user = "ana";
    state_.password = "tajna";
    state_.tick_ms = 150;
    state_.log = log_.get();
    state_.stop_signalled = &FakeSignalled;
    state_.pause = &FakePause;
    FillHostRecord(&state_, &record_);
  }
  // The order matters: the sink uses the stream, so it goes first, and the buffer of
  // open_memstream may be freed only after fclose, when it belongs to the caller.
  void TearDown() override {
    log_.reset();
    std::fclose(out_);
    std::free(buffer_);
  }
  // The buffer pointer and size are brought up to date by the flush and may change with the next
  // write, hence the copy.
  std::string LogText() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  void Log(const char* text) { record_.fnLog(record_.pContext, &kTime, text); }
  // The start date is the start cut to a whole day, while the start time carries the full moment:
  // 45351.573 gives the date 45351.0. The duration is a fraction of a day.
  void Deliver(const char* number, const char* called, double amount, double start, double span_days) {
    const KalvenorDateTime start_time{start, KALVENOR_STATUS_VALID};
    const KalvenorDateTime start_date{static_cast<double>(static_cast<int64_t>(start)), KALVENOR_STATUS_VALID};
    const KalvenorDateTimeSpan duration{span_days, KALVENOR_STATUS_VALID};
    record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &start_date, &start_time, &duration, number,
                         KALVENOR_CALL_RESERVED, amount, called);
  }

  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<LogSink> log_;
  HostState state_;
  HostRecord record_;
};

TEST_F(CallbacksTest, TheRecordCarriesSettingsAndEverySlotAndNothingElse) {
  EXPECT_EQ(record_.pContext, &state_);
  EXPECT_STREQ(record_.strServer, "127.0.0.1");
  EXPECT_STREQ(record_.strPath, "/calls&prefix=385");
  EXPECT_EQ(record_.nPort, 8080);
  EXPECT_EQ(record_.nInterval, 5);
  for (const void* slot : {reinterpret_cast<const void*>(record_.fnGetUser),
                           reinterpret_cast<const void*>(record_.fnGetPassword),
                           reinterpret_cast<const void*>(record_.fnTraceReceived),
                           reinterpret_cast<const void*>(record_.fnTraceSent),
                           reinterpret_cast<const void*>(record_.fnStopRequested),
                           reinterpret_cast<const void*>(record_.fnCallRecord),
                           reinterpret_cast<const void*>(record_.fnLog),
                           reinterpret_cast<const void*>(record_.fnPollResult)}) {
    EXPECT_NE(slot, nullptr);
  }
  // Each memcmp below reads as many bytes as its reserved block has, so this array must be at
  // least as long as the longest of them.
  const uintptr_t zero[11] = {};
  EXPECT_EQ(std::memcmp(record_.reserved1, zero, sizeof record_.reserved1), 0);
  EXPECT_EQ(std::memcmp(record_.reserved5, zero, sizeof record_.reserved5), 0);
  EXPECT_EQ(std::memcmp(record_.reserved19, zero, sizeof record_.reserved19), 0);
  EXPECT_EQ(std::memcmp(record_.reserved21, zero, sizeof record_.reserved21), 0);
  EXPECT_EQ(std::memcmp(record_.reserved29, zero, sizeof record_.reserved29), 0);
  EXPECT_EQ(std::memcmp(record_.reserved35, zero, sizeof record_.reserved35), 0);
}

TEST_F(CallbacksTest, CredentialsAreCopiedWithinTheCapacity) {
  struct Case {
    std::string user;
    int32_t capacity;
    std::string expected;  // what the buffer holds up to its NUL
  };
  // The capacity includes the closing NUL: with 5, "abcdef" becomes "abcd", and with 1 only the
  // NUL fits. Longer names are cut, not refused.
  const Case cases[] = {
      {"ana", KALVENOR_CREDENTIAL_CAPACITY, "ana"},
      {"", KALVENOR_CREDENTIAL_CAPACITY, ""},
      {std::string(254, 'u'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'u')},
      {std::string(300, 'v'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'v')},
      {"abcdef", 5, "abcd"},
      {"abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    state_.user = c.user;
    state_.password = c.user;
    for (const KalvenorGetTextFn fn : {record_.fnGetUser, record_.fnGetPassword}) {
      // The buffer is larger than any capacity used here and filled with a marker, so a write past
      // the capacity shows in the first byte after it.
      std::vector<char> buffer(400, '#');
      fn(record_.pContext, buffer.data(), c.capacity);
      EXPECT_EQ(std::string(buffer.data()), c.expected) << "length " << c.user.size() << " capacity " << c.capacity;
      EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#') << "wrote past the capacity " << c.capacity;
    }
  }
  // With a capacity of 0 not even a NUL may be written, and a null buffer must be tolerated.
  char untouched = '#';
  record_.fnGetUser(record_.pContext, &untouched, 0);
  record_.fnGetPassword(record_.pContext, nullptr, 255);
  EXPECT_EQ(untouched, '#');
}

// The log line "Provjera" opens a poll and fnPollResult closes it. The driver asks about stopping
// many times during a transfer, so a pause at each question would slow the poll itself.
TEST_F(CallbacksTest, TheStopCheckPausesOnlyBetweenPolls) {
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_EQ(g_pauses, std::vector<int>{150});
  Log("Provjera");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "call " << i;
  EXPECT_EQ(g_pauses.size(), 1U) << "paused during a poll";
  record_.fnPollResult(record_.pContext, 0);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_EQ(g_pauses.size(), 2U);
  // A signal answers "stop" at once, inside a poll or between polls.
  Log("Provjera");
  g_signalled = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  record_.fnPollResult(record_.pContext, 1);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), 2U);
}

TEST_F(CallbacksTest, APollLimitStopsAfterTheLastPoll) {
  state_.polls_limit = 2;
  for (int poll = 1; poll <= 2; ++poll) {
    EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "before poll " << poll;
    Log("Provjera");
    // The second poll fails, yet it counts towards the limit like the first.
    record_.fnPollResult(record_.pContext, poll == 1 ? 0 : 1);
  }
  // Once the limit is reached the answer is "stop" without a further pause, so the count must stay
  // the same.
  const size_t pauses = g_pauses.size();
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), pauses);
  EXPECT_EQ(state_.polls_done, 2);
  EXPECT_EQ(state_.polls_failed, 1);
}

TEST_F(CallbacksTest, ThePollSummaryCountsWhatTheDriverReported) {
  testing::TempDir dir;
  CsvCallStore csv;
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(csv.Open(dir.File("calls.csv"), &error)) << error;
  ASSERT_TRUE(db.Open(dir.File("calls.db"), &error)) << error;
  state_.csv = &csv;
  state_.db = &db;
  // The fraction is 49530 of 86400 seconds, that is 13:45:30.
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  for (int poll = 0; poll < 2; ++poll) {
    Log("Provjera");
    Log("Primljen je paket podataka: line 1");
    Log("Primljen je razgovor - Broj: '0911'");
    Deliver("0911", "01\x9A", 12.5, start, 307.0 / 86400.0);
    Log("Primljen je paket podataka: line 2");
    Log("Primljen je razgovor s neispravnim podacima: Broj: ???");
    Log("(line 2)");
    Log("Primljen je paket podataka: line 3 with a true flag");
    if (poll == 1) {
      Log("Primljen je paket podataka: line 4");
      Deliver("0922", "01", 0.0, start, 1.0 / 1440.0);
    }
    record_.fnPollResult(record_.pContext, 0);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 3 lines received, 1 calls delivered, 1 invalid, 1 dropped, "
                     "1 new, 0 already stored, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: poll 2 succeeded: 4 lines received, 2 calls delivered, 1 invalid, 1 dropped, "
                     "1 new, 1 already stored, "),
            std::string::npos)
      << log;
  csv.Flush();
  // The byte 9A of the called number is written as the UTF-8 pair C5 A1. The row is expected
  // twice, since the calls file takes each delivery even when the database already has the call.
  const std::string row1 = "2024-02-29 13:45:30,307,0911,01\xC5\xA1,12.5\r\n";
  EXPECT_EQ(testing::ReadFile(dir.File("calls.csv")),
            CsvHeader() + row1 + row1 + "2024-02-29 13:45:30,60,0922,01,0\r\n");
}

TEST_F(CallbacksTest, TraceBytesReachTheFile) {
  testing::TempDir dir;
  TraceFile trace;
  std::string error;
  ASSERT_TRUE(trace.Open(dir.File("t"), &error)) << error;
  state_.trace = &trace;
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  // The length 16 leaves out the literal's closing NUL; the block of length 0 after it must add
  // nothing.
  record_.fnTraceSent(record_.pContext, block, 16);
  record_.fnTraceSent(record_.pContext, block, 0);
  // Received data arrives one byte per call, and the zero byte must be written like the others.
  for (const unsigned char byte : std::vector<unsigned char>{'H', 'T', 0x00, 0xE8}) record_.fnTraceReceived(record_.pContext, &byte);
  trace.Flush();
  // The explicit length, 16 sent and 4 received bytes, is needed because the text holds a NUL that
  // would otherwise end it.
  EXPECT_EQ(testing::ReadFile(dir.File("t")), std::string("GET / HTTP/1.1\r\nHT\0\xE8", 20));
}

TEST(ExitStatusTest, FollowsThePolls) {
  struct Case {
    int limit, done, failed, expected;
  };
  // With a limit, success needs that many polls done and none failed, so 2 of 3 gives 1. A limit
  // of 0 means no limit: no polls at all is then a success, and a single failure still gives 1.
  const Case cases[] = {
      {1, 1, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 1}, {3, 3, 0, 0}, {3, 2, 0, 1}, {0, 0, 0, 0}, {0, 5, 0, 0}, {0, 5, 2, 1},
  };
  for (const Case& c : cases) {
    HostState state;
    state.polls_limit = c.limit;
    state.polls_done = c.done;
    state.polls_failed = c.failed;
    EXPECT_EQ(ExitStatus(state), c.expected) << "limit " << c.limit << " done " << c.done << " failed " << c.failed;
  }
}

}  // namespace
}  // namespace kalvenor::host
