/*
 * Drives the host's callbacks the way the driver would, through the function pointers of a filled
 * HostRecord, and checks the resulting log, files, database and counters. A poll begins with the
 * logged check message, gathers packets, log texts and delivered calls, and ends with
 * fnPollResult, which writes the summary; between polls, fnStopRequested pauses, reopens files or
 * asks for a stop. The callbacks reach the settings and stores through HostState, to which a test
 * attaches only what it needs. Tables at the end cover the exit status and the advice given for
 * HTTP redirects.
 */
#include "host/stores/sqlite/call_store_sqlite.h"
#include "host/session/calls_export.h"
#include "host/session/driver_callbacks.h"
#include "host/session/file_reopen.h"
#include "host/session/poll_lifecycle.h"
#include "host/session/redirect_note.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/support/temp_dir.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::host {
namespace {

// The stop signal and the pause, scripted.
bool g_signalled = false;
bool g_reopen = false;
// The pauses asked for are recorded instead of slept, so tests run quickly and can check both
// their number and their length.
std::vector<int> g_pauses;
bool FakeSignalled() { return g_signalled; }
// Reading the request also clears it, so one request leads to one reopening.
bool FakeReopen() { return std::exchange(g_reopen, false); }
void FakePause(int milliseconds) { g_pauses.push_back(milliseconds); }

const KalvenorDateTime kTime{45351.5, KALVENOR_STATUS_VALID};

// Holds a host state with a real log file and scripted signal, reopen and pause functions. The
// scripted values are globals because the hooks are plain functions without a context, so SetUp
// resets them before each test. The record keeps a pointer to state_, so a store or option that a
// test sets later is still seen by the callbacks.
class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_signalled = false;
    g_reopen = false;
    g_pauses.clear();
    log_ = std::make_unique<LogSink>();
    std::string error;
    ASSERT_TRUE(log_->Open(dir_.File("host.log"), &error)) << error;
    state_.options.server = "127.0.0.1";
    state_.options.path = "/calls&prefix=385";
    state_.options.port = 8080;
    state_.options.interval = 5;
    state_.options.user = "ana";
    state_.password = "tajna";
    state_.options.tick_ms = 150;
    state_.log = log_.get();
    state_.stop_signalled = &FakeSignalled;
    state_.reopen_requested = &FakeReopen;
    state_.pause = &FakePause;
    FillHostRecord(&state_, &record_);
  }
  std::string LogText() { return testing::ReadFile(dir_.File("host.log")); }
  void Log(const char* text) { record_.fnLog(record_.pContext, &kTime, text); }
  // The driver's message of one received line.
  void Packet(const char* line) { Log((std::string(kalvenor::testing::kPacketHead) + line).c_str()); }
  // Passes a call in the form the driver uses: the date is the start cut to whole days, and the
  // duration is a fraction of a day. For a start of 45351.5 the date is 45351.0, and 60 seconds
  // are 60/86400.
  void Deliver(const char* number, const char* called, double amount, double start, double span_days) {
    const KalvenorDateTime start_time{start, KALVENOR_STATUS_VALID};
    const KalvenorDateTime start_date{static_cast<double>(static_cast<int64_t>(start)), KALVENOR_STATUS_VALID};
    const KalvenorDateTimeSpan duration{span_days, KALVENOR_STATUS_VALID};
    record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &start_date, &start_time, &duration, number,
                         KALVENOR_CALL_RESERVED, amount, called);
  }

  // Declared first and so destroyed last: the log is closed before its directory goes away.
  testing::TempDir dir_;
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
  // memcmp reads as many bytes as the reserved member has, so this array must be at least as large
  // as the largest of them.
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
  // The capacity counts the terminating NUL: with 5, "abcdef" becomes "abcd", and with 1 only the
  // NUL fits. A text of 300 bytes is cut to 254 in the full-size buffer.
  const Case cases[] = {
      {"ana", KALVENOR_CREDENTIAL_CAPACITY, "ana"},
      {"", KALVENOR_CREDENTIAL_CAPACITY, ""},
      {std::string(254, 'u'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'u')},
      {std::string(300, 'v'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'v')},
      {"abcdef", 5, "abcd"},
      {"abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    // Set after the record was filled, which shows that the callbacks read the credentials at the
    // time of the call.
    state_.options.user = c.user;
    state_.password = c.user;
    for (const KalvenorGetTextFn fn : {record_.fnGetUser, record_.fnGetPassword}) {
      // The buffer is larger than any capacity used and filled with a marker, so the first byte
      // beyond the capacity reveals a write that goes too far.
      std::vector<char> buffer(400, '#');
      fn(record_.pContext, buffer.data(), c.capacity);
      EXPECT_EQ(std::string(buffer.data()), c.expected) << "length " << c.user.size() << " capacity " << c.capacity;
      EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#') << "wrote past the capacity " << c.capacity;
    }
  }
  // A capacity of 0 leaves no room even for a NUL, and a null buffer has nowhere to write; both
  // calls must return without touching memory.
  char untouched = '#';
  record_.fnGetUser(record_.pContext, &untouched, 0);
  record_.fnGetPassword(record_.pContext, nullptr, 255);
  EXPECT_EQ(untouched, '#');
}

TEST_F(CallbacksTest, TheStopCheckPausesOnlyBetweenPolls) {
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  // The pause is the tick_ms of 150 from SetUp, handed to the pause function once per check.
  EXPECT_EQ(g_pauses, std::vector<int>{150});
  // This message marks the start of a poll, and the stop check must not delay the work until
  // fnPollResult ends it. The five checks that follow therefore leave the pause count at 1.
  Log(kalvenor::testing::kCheck);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "call " << i;
  EXPECT_EQ(g_pauses.size(), 1U) << "paused during a poll";
  record_.fnPollResult(record_.pContext, 0);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_EQ(g_pauses.size(), 2U);
  // A signal answers "stop" at once, inside a poll or between polls.
  Log(kalvenor::testing::kCheck);
  g_signalled = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  record_.fnPollResult(record_.pContext, 1);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), 2U);
}

// Each round runs the full cycle of stop check, check message and result. The second poll is
// reported as failed and still counts towards the limit of 2, so the next check answers 1, and
// does so without another pause.
TEST_F(CallbacksTest, APollLimitStopsAfterTheLastPoll) {
  state_.options.polls = 2;
  for (int poll = 1; poll <= 2; ++poll) {
    EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "before poll " << poll;
    Log(kalvenor::testing::kCheck);
    record_.fnPollResult(record_.pContext, poll == 1 ? 0 : 1);
  }
  const size_t pauses = g_pauses.size();
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), pauses);
  EXPECT_EQ(state_.polls_done, 2);
  EXPECT_EQ(state_.polls_failed, 1);
}

TEST_F(CallbacksTest, ThePollSummaryCountsWhatTheDriverReported) {
  CallsCsvFile csv;
  SqliteCallStore db;
  std::string error;
  std::string note;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error)) << error;
  ASSERT_TRUE(csv.Open(dir_.File("calls.csv"), &error, &note)) << error;
  state_.csv = &csv;
  state_.db = &db;
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  // Each round logs three packets and one overlong line, which makes 4 lines received. One call is
  // delivered and two lines are invalid, the overlong one included, so the one left over, 4 - 1 -
  // 2, is dropped. The second round adds two packets and two calls: 6 - 3 - 2 leaves 1 again.
  for (int poll = 0; poll < 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    Packet("line 1");
    Log((std::string(kalvenor::testing::kValidHead) + "Broj: '0911'").c_str());
    Deliver("0911", "01\x9A", 12.5, start, 307.0 / 86400.0);
    Packet("line 2");
    Log((std::string(kalvenor::testing::kInvalidHead) + "Broj: ???").c_str());
    // This text continues the message before it and must not change a count.
    Log("(line 2)");
    Packet("line 3 with a true flag");
    Log(kalvenor::testing::LineTooLongMessage(1048577, "AOC|1").c_str());
    // In the second poll the first call comes again unchanged and counts as already stored, while
    // 0922 is new. The last delivery repeats the first call's numbers, start and duration with the
    // amount 9.75, which makes it a conflict: the amount is not part of what identifies a call.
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

TEST_F(CallbacksTest, WithoutADatabaseTheCallsFileGetsEveryDeliveredCall) {
  CallsCsvFile csv;
  std::string error;
  std::string note;
  ASSERT_TRUE(csv.Open(dir_.File("calls.csv"), &error, &note)) << error;
  state_.csv = &csv;
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  for (int poll = 0; poll < 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    Deliver("0911", "01", 12.5, start, 307.0 / 86400.0);
    // Nothing of the poll is on disk before the poll ends; then all of it.
    EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")).size(),
              CsvHeader().size() + static_cast<size_t>(poll) * 38U)
        << "poll " << poll + 1;
    record_.fnPollResult(record_.pContext, 0);
  }
  // One row is 38 bytes including CR and LF, the figure used in the size check above. With no
  // database to recognise a repeated call, the same delivery in two polls gives two equal rows.
  const std::string row = "2024-02-29 13:45:30,307,0911,01,12.5\r\n";
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")), CsvHeader() + row + row);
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
    // The length 16 leaves out the NUL that ends the literal.
    record_.fnTraceSent(record_.pContext, block, 16);
    // The driver reports success with 0, but the failed trace write must still turn the poll into
    // a failed one. That also requires the bytes waiting in the trace block to be written by the
    // end of the poll.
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
  // The first and last places of the cause differ only if at least two summaries carry it. If it
  // were missing altogether, both searches would give npos and the check would fail as well.
  EXPECT_NE(log.rfind(" s; " + cause + "\n"), log.find(" s; " + cause + "\n")) << "said in one poll only\n" << log;
}

TEST_F(CallbacksTest, CallsThatALockedDatabaseRefusesAreNotCountedAsNew) {
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error, 50)) << error;
  state_.db = &db;
  // Another writer holds the database's write lock through the first poll.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("calls.db").c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first statement that
  // needs it and block nobody here.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const double start = 45351.5;
  for (int poll = 1; poll <= 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    for (const char* number : {"0911", "0922", "0933"}) {
      Packet("a line");
      Deliver(number, "01", 1.0, start, 60.0 / 86400.0);
    }
    record_.fnPollResult(record_.pContext, 0);
    // The lock is released only after the first poll has ended, so that poll loses its three calls
    // and fails. The second poll delivers the same three, and they must count as new, since the
    // first attempt left nothing behind.
    if (poll == 1) {
      ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  sqlite3_close(other);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: poll 1 failed: 3 lines received, 3 calls delivered, 0 invalid, 0 dropped, "
                     "0 new, 0 already stored, 3 not stored, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; cannot store the calls in the database " + dir_.File("calls.db") +
                     ": database is locked; they are stored when the server sends them again\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kalvenor-host: poll 2 succeeded: 3 lines received, 3 calls delivered, 0 invalid, 0 dropped, "
                     "3 new, 0 already stored, "),
            std::string::npos)
      << log;
  EXPECT_EQ(state_.polls_failed, 1);
}

// The rows of the calls table as another reader sees them.
int64_t CommittedRows(const std::string& path) {
  sqlite3* db = nullptr;
  int64_t rows = -1;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM calls", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    rows = sqlite3_column_int64(query, 0);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

TEST_F(CallbacksTest, CallsAreStoredInBoundedBatchesAndARepeatedKeyMeetsTheFirst) {
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error)) << error;
  state_.db = &db;
  const double start = 45351.5;
  const int64_t full = static_cast<int64_t>(kBatchCalls);
  Log(kalvenor::testing::kCheck);
  // Ten calls more than one batch: the first batch fills up, and the last ten are still waiting
  // when the repeated key arrives.
  for (int64_t i = 0; i < full + 10; ++i) {
    Packet("a line");
    Deliver(std::to_string(100000 + i).c_str(), "01", 1.0, start, 60.0 / 86400.0);
  }
  // The key of a call in the waiting batch, again: with another amount, then
  // with the first one.
  const std::string last = std::to_string(100000 + full + 9);
  Packet("a line");
  Deliver(last.c_str(), "01", 2.0, start, 60.0 / 86400.0);
  Packet("a line");
  Deliver(last.c_str(), "01", 1.0, start, 60.0 / 86400.0);
  // SQLite commits the poll's batches when it ends.
  EXPECT_EQ(CommittedRows(dir_.File("calls.db")), 0);
  record_.fnPollResult(record_.pContext, 0);
  const std::string log = LogText();
  // The two repeats raise lines and calls to full + 12, but the new calls stay at full + 10. Only
  // the log's last 2000 characters are shown on failure.
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: " + std::to_string(full + 12) + " lines received, " +
                     std::to_string(full + 12) + " calls delivered, 0 invalid, 0 dropped, " +
                     std::to_string(full + 10) + " new, 1 already stored, 1 conflicting, "),
            std::string::npos)
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find("conflict: the call of " + last + " to 01 "), std::string::npos);
  EXPECT_EQ(CommittedRows(dir_.File("calls.db")), full + 10);
}

TEST_F(CallbacksTest, ASignalledStopIsNotAFailure) {
  state_.options.polls = 1;
  Log(kalvenor::testing::kCheck);
  g_signalled = true;
  // The driver returns the same failure code as for a broken poll; the signal set before it is
  // what makes the poll count as stopped. The exit status stays 0 even though a limit of one poll
  // was set.
  record_.fnPollResult(record_.pContext, 1);
  EXPECT_EQ(state_.polls_failed, 0);
  EXPECT_EQ(ExitStatus(state_), 0);
  EXPECT_NE(LogText().find("kalvenor-host: poll 1 stopped: 0 lines received"), std::string::npos) << LogText();
}

TEST_F(CallbacksTest, HupReopensTheFilesAndSaysSo) {
  TraceFile trace;
  CallsCsvFile csv;
  std::string error;
  std::string note;
  ASSERT_TRUE(trace.Open(dir_.File("t"), &error)) << error;
  ASSERT_TRUE(csv.Open(dir_.File("c.csv"), &error, &note)) << error;
  state_.trace = &trace;
  state_.csv = &csv;
  // SetUp opens the log directly and leaves this option empty, so the path is set here for the
  // reopening.
  state_.options.log_path = dir_.File("host.log");
  // The files are moved away, as logrotate does; the host goes on writing
  // into the moved files until it is asked to reopen.
  for (const char* name : {"host.log", "t", "c.csv"}) {
    ASSERT_EQ(std::rename(dir_.File(name).c_str(), dir_.File(std::string(name) + ".1").c_str()), 0) << name;
  }
  // A stop check without a request must not recreate the log. The open descriptor still refers to
  // the renamed file, so nothing exists under the old name yet.
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_FALSE(std::ifstream(dir_.File("host.log")).good());
  g_reopen = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: SIGHUP: reopened the log file " + dir_.File("host.log") + ", the trace file " +
                     dir_.File("t") + ", the calls file " + dir_.File("c.csv") + "\n"),
            std::string::npos)
      << log;
  // The reopened calls file is new and empty, so it gets its header again.
  EXPECT_EQ(testing::ReadFile(dir_.File("c.csv")), CsvHeader());
  const unsigned char byte = 'x';
  record_.fnTraceReceived(record_.pContext, &byte);
  // A single byte would wait in the block, so it is flushed before the file is read.
  trace.Flush();
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), "x");
}

TEST_F(CallbacksTest, TraceBytesReachTheFile) {
  TraceFile trace;
  std::string error;
  ASSERT_TRUE(trace.Open(dir_.File("t"), &error)) << error;
  state_.trace = &trace;
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  record_.fnTraceSent(record_.pContext, block, 16);
  record_.fnTraceSent(record_.pContext, block, 0);
  // Received data arrives one byte per call, while sent data comes as a block with a length. The
  // 16 bytes sent, nothing from the zero-length block and these 4 make the 20 bytes expected
  // below, with the NUL kept.
  for (const unsigned char byte : std::vector<unsigned char>{'H', 'T', 0x00, 0xE8}) record_.fnTraceReceived(record_.pContext, &byte);
  trace.Flush();
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), std::string("GET / HTTP/1.1\r\nHT\0\xE8", 20));
}

bool Stopped() { return true; }
bool NotStopped() { return false; }

TEST(ExitStatusTest, FollowsThePolls) {
  struct Case {
    int limit, done, failed;
    bool stopped;
    int expected;
  };
  // With a limit, the status is 0 when no poll failed and either the limit was reached or the host
  // was stopped: 2 of 3 polls give 1, but 0 after a stop. A failed poll gives 1 even after a stop.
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

namespace kalvenor::host {
namespace {

TEST(RedirectNoteTest, NamesTheLocationAndTheServerToSet) {
  struct Case {
    std::string location;
    std::string server;
    int port;
    std::string advice;  // after "redirects are not followed: "
  };
  const std::string alone = " (without --port or --path beside it)";
  const Case cases[] = {
      {"http://new.example:8080/calls", "127.0.0.1", 80, "set --server http://new.example:8080/calls" + alone},
      {"HTTPS://new.example/", "https://old.example", 443, "set --server HTTPS://new.example/" + alone},
      {"/v2/calls", "127.0.0.1", 8080, "set --server http://127.0.0.1:8080/v2/calls" + alone},
      {"/v2", "aoc.example", 443, "set --server https://aoc.example:443/v2" + alone},
      {"/v2", "https://[::1]", 8443, "set --server https://[::1]:8443/v2" + alone},
      {"//other.example/v2", "https://aoc.example", 443, "set --server https://other.example/v2" + alone},
      {"v2/calls", "127.0.0.1", 80, "set --server to the address it names"},
      {"x/y://z", "127.0.0.1", 80, "set --server to the address it names"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRedirectNote(301, c.location, c.server, c.port),
              "kalvenor-host: the server answered HTTP 301 with Location: " + c.location +
                  "; redirects are not followed: " + c.advice)
        << "location " << c.location << " server " << c.server;
  }
  // With an empty Location there is no address to suggest, so the note points to the server's
  // operator.
  EXPECT_EQ(FormatRedirectNote(302, "", "127.0.0.1", 80),
            "kalvenor-host: the server answered HTTP 302 without a Location; redirects are not followed: ask the "
            "server's operator for its new address and set --server to it");
}

}  // namespace
}  // namespace kalvenor::host
