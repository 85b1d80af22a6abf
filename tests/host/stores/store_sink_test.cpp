#include "host/collector/stores/store_sink.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/collector/stores/background_store.h"
#include "host/collector/stores/spool/call_spool.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/pipeline/host_fixture.h"
#include "tests/host/support/recording_sink.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

TEST_F(HostTest, WithoutADatabaseTheCallsFileGetsEveryDeliveredCall) {
  WithCsv("calls.csv");
  Start();
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  for (int poll = 0; poll < 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    Deliver("0911", "01", 12.5, start, 307.0 / 86400.0);
    // Nothing of the poll is on disk before the poll ends; then all of it.
    EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")).size(),
              CsvHeader().size() + static_cast<size_t>(poll) * 38U)
        << "poll " << poll + 1;
    Result(0);
  }
  const std::string row = "2024-02-29 13:45:30,307,0911,01,12.5\r\n";
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")), CsvHeader() + row + row);
}

TEST_F(HostTest, CallsThatALockedDatabaseRefusesAreNotCountedAsNew) {
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error, 50)) << error;
  WithStore(&db);
  Start();
  // Another writer holds the database's write lock through the first poll.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("calls.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const double start = 45351.5;
  for (int poll = 1; poll <= 2; ++poll) {
    Log(kalvenor::testing::kCheck);
    for (const char* number : {"0911", "0922", "0933"}) {
      Packet("a line");
      Deliver(number, "01", 1.0, start, 60.0 / 86400.0);
    }
    Result(0);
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
  EXPECT_EQ(pipeline_->polls_failed(), 1);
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

TEST_F(HostTest, CallsAreStoredInBoundedBatchesAndARepeatedKeyMeetsTheFirst) {
  SqliteCallStore db;
  std::string error;
  ASSERT_TRUE(db.Open(dir_.File("calls.db"), &error)) << error;
  WithStore(&db);
  Start();
  const double start = 45351.5;
  const int64_t full = static_cast<int64_t>(kBatchCalls);
  Log(kalvenor::testing::kCheck);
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
  Result(0);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: " + std::to_string(full + 12) + " lines received, " +
                     std::to_string(full + 12) + " calls delivered, 0 invalid, 0 dropped, " +
                     std::to_string(full + 10) + " new, 1 already stored, 1 conflicting deliveries, "),
            std::string::npos)
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find("conflict: the call of " + last + " to 01 "), std::string::npos);
  EXPECT_EQ(CommittedRows(dir_.File("calls.db")), full + 10);
}

// The calls of a redirect's body, more than a batch: the store's thread
// would write a full batch during the poll, so they are held back from the
// first, and neither the database nor the calls file that follows it gets
// any. A 2xx answer with the same body then stores them all.
TEST_F(HostTest, NoCallOfAnAnswerOtherThan2xxReachesTheDatabaseOrTheCallsFile) {
  auto sqlite = std::make_unique<SqliteCallStore>();
  std::string error;
  ASSERT_TRUE(sqlite->Open(dir_.File("calls.db"), &error)) << error;
  StoredCalls* stored = sqlite.get();
  BackgroundStore db(std::move(sqlite), stored);
  WithCsv("calls.csv");
  WithStore(&db, &db);
  Start();
  const double start = 45351.5;
  const int64_t calls = static_cast<int64_t>(kBatchCalls) + 1;
  for (const char* head : {"HTTP/1.1 302 Found\r\nLocation: /v2\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}) {
    Log(kalvenor::testing::kCheck);
    Answer(head);
    for (int64_t i = 0; i < calls; ++i) {
      Packet("a line");
      Deliver(std::to_string(100000 + i).c_str(), "01", 1.0, start, 60.0 / 86400.0);
    }
    Result(0);
    if (std::string(head).find(" 302 ") != std::string::npos) {
      EXPECT_EQ(CommittedRows(dir_.File("calls.db")), 0);
      EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")), CsvHeader());
    }
  }
  const std::string log = LogText();
  const std::string counts = std::to_string(calls) + " lines received, " + std::to_string(calls) +
                             " calls delivered, 0 invalid, 0 dropped, ";
  EXPECT_NE(log.find("kalvenor-host: poll 1 failed: " + counts + "0 new, 0 already stored, "), std::string::npos)
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find(", HTTP 302; an answer other than 2xx fails the poll: its " + std::to_string(calls) +
                     " calls are not stored or written\n"),
            std::string::npos);
  EXPECT_NE(log.find("kalvenor-host: poll 2 succeeded: " + counts + std::to_string(calls) + " new, 0 already stored, "),
            std::string::npos);
  EXPECT_EQ(CommittedRows(dir_.File("calls.db")), calls);
  const size_t row = CsvCallRow(CallRow{"2024-02-29 12:00:00", 60, "100000", "01", 1.0}).size();
  EXPECT_EQ(testing::ReadFile(dir_.File("calls.csv")).size(), CsvHeader().size() + static_cast<size_t>(calls) * row);
}

}  // namespace
}  // namespace kalvenor::host

namespace kalvenor::host {
namespace {

// A store in memory that keeps a poll's batches until EndPoll, as SQLite
// does; each key once, another amount a conflict; it can be made to fail,
// or to refuse the calls of one number.
class MemoryCallStore final : public CallStore {
 public:
  explicit MemoryCallStore(BatchBounds limits = {}) : bounds(limits) {}
  bool StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override {
    batches.push_back(calls.size());
    if (fail_batches || batches.size() > fail_after_batches) {
      error = "database is locked";
      return false;
    }
    outcomes->clear();
    for (const CallRow& call : calls) {
      if (call.number == refused_number) {
        outcomes->push_back(StoreOutcome{StoreResult::kRefused, 0.0, "23514: no"});
        continue;
      }
      const std::string key = call.start + "|" + std::to_string(call.duration_seconds) + "|" + call.number + "|" +
                              call.called;
      const auto held = stored.find(key);
      if (held == stored.end()) {
        stored[key] = call.amount;
        order.push_back(call.number);
        outcomes->push_back(StoreOutcome{StoreResult::kNew, 0.0, {}});
      } else {
        outcomes->push_back(StoreOutcome{
            held->second == call.amount ? StoreResult::kAlreadyStored : StoreResult::kConflict, held->second, {}});
      }
    }
    return true;
  }
  bool HoldsPollTransaction() const override { return true; }
  bool EndPoll() override {
    commits += 1;
    return !fail_commit;
  }
  const std::string& LastError() const override { return error; }
  const std::string& path() const override { return name; }
  void PollBegins() override { polls_begun += 1; }
  std::string Vanished() override { return vanished; }
  BatchBounds Bounds() const override { return bounds; }

  BatchBounds bounds;
  std::map<std::string, double> stored;
  int polls_begun = 0;
  std::string vanished;  // what Vanished says
  std::vector<std::string> order;  // the numbers of the new calls, as they came
  std::vector<size_t> batches;
  int commits = 0;
  bool fail_batches = false;
  size_t fail_after_batches = SIZE_MAX;  // the batches after this many fail
  bool fail_commit = false;
  std::string refused_number;  // the number of the calls the store refuses
  std::string error = "disk I/O error";
  std::string name = "calls.db";
};

CallRow Call(int number, double amount = 1.0) {
  return CallRow{"2024-02-29 12:00:00", 60, std::to_string(number), "01", amount};
}

// The sink alone: a poll's events and its end.
struct StoreSinkAlone {
  explicit StoreSinkAlone(BatchBounds bounds = {}) : db(bounds) {}
  PollStats Poll(const std::vector<CallRow>& calls) {
    sink.PollStarted();
    for (const CallRow& call : calls) sink.CallDelivered(DeliveredCall(call));
    PollStats stats;
    sink.FinishPoll(&stats, &failures);
    stats.failures = failures.texts();
    failures.Clear();
    return stats;
  }

  MemoryCallStore db;
  testing::RecordingLines lines;
  PollFailures failures{&lines};
  StoreSink sink{&db, &lines, &failures};
};

TEST(StoreSinkTest, TheBatchesKeepTheBoundsTheStoreAsksFor) {
  struct Case {
    BatchBounds bounds;
    int calls;
    std::vector<size_t> batches;
  };
  // A call's text counts 2 + 2 + 19 + 56 bytes here.
  const Case cases[] = {
      {{3, 1u << 20}, 7, {3, 3, 1}},
      {{20000, 8u << 20}, 20001, {20000, 1}},
      {{100, 2 * 79}, 5, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    StoreSinkAlone s(c.bounds);
    std::vector<CallRow> calls;
    for (int i = 10; i < 10 + c.calls; ++i) calls.push_back(Call(i));
    const PollStats stats = s.Poll(calls);
    EXPECT_EQ(s.db.batches, c.batches) << c.bounds.calls;
    EXPECT_EQ(stats.stored_new, c.calls) << c.bounds.calls;
  }
}

TEST(StoreSinkTest, CallsGoInBoundedBatchesAndARepeatedKeyWaitsForTheNextBatch) {
  StoreSinkAlone s;
  std::vector<CallRow> calls;
  for (int i = 0; i < static_cast<int>(kBatchCalls) + 3; ++i) calls.push_back(Call(i));
  calls.push_back(Call(0, 2.0));  // stored in the first batch, another amount
  calls.push_back(Call(1));       // the same amount
  const PollStats stats = s.Poll(calls);
  EXPECT_EQ(s.db.batches, (std::vector<size_t>{kBatchCalls, 5}));
  EXPECT_EQ(stats.stored_new, static_cast<int64_t>(kBatchCalls) + 3);
  EXPECT_EQ(stats.stored_existing, 1);
  EXPECT_EQ(stats.conflicts, 1);
  EXPECT_EQ(stats.not_stored, 0);
  EXPECT_EQ(s.db.commits, 1);
  ASSERT_EQ(s.lines.lines.size(), 1U);
  EXPECT_EQ(s.lines.lines[0].rfind("kalvenor-host: conflict: the call of 0 to 01 at 2024-02-29 12:00:00 lasting 60 s "
                                   "is stored with the amount 1; this poll delivered it with 2;",
                                   0),
            0U)
      << s.lines.lines[0];
}

TEST(StoreSinkTest, ARefusedCallIsCountedAndLoggedAndTheOthersOfItsBatchAreStored) {
  StoreSinkAlone s;
  s.db.refused_number = "7";
  const PollStats stats = s.Poll({Call(6), Call(7), Call(8)});
  EXPECT_EQ(stats.stored_new, 2);
  EXPECT_EQ(stats.refused, 1);
  EXPECT_EQ(stats.not_stored, 0);
  EXPECT_TRUE(stats.failures.empty());
  EXPECT_EQ(s.lines.lines, (std::vector<std::string>{
                               "kalvenor-host: refused: the database refused the call of 7 to 01 at 2024-02-29 "
                               "12:00:00 (23514: no); it is kept in refused_calls with its delivered bytes, and the "
                               "other calls are stored"}));
}

TEST(StoreSinkTest, AFailureKeepsTheRestOfThePollOutAndTheNextPollTriesAgain) {
  struct Case {
    bool fail_batches, fail_commit;
    const char* failure;
  };
  const Case cases[] = {
      {true, false,
       "cannot store the calls in the database calls.db: database is locked; they are stored when the server sends "
       "them again"},
      {false, true,
       "cannot commit the poll's calls to the database calls.db: disk I/O error; they are stored when the server "
       "sends them again"},
  };
  for (const Case& c : cases) {
    StoreSinkAlone s;
    s.db.fail_batches = c.fail_batches;
    s.db.fail_commit = c.fail_commit;
    std::vector<CallRow> calls;
    for (int i = 0; i < static_cast<int>(kBatchCalls) + 2; ++i) calls.push_back(Call(i));
    const PollStats failed = s.Poll(calls);
    EXPECT_EQ(failed.stored_new, 0) << c.failure;
    EXPECT_EQ(failed.not_stored, static_cast<int64_t>(calls.size())) << c.failure;
    EXPECT_EQ(failed.failures, std::vector<std::string>{c.failure});
    // After a failed batch no other is tried in the poll.
    EXPECT_EQ(s.db.batches.size(), c.fail_batches ? 1U : 2U) << c.failure;
    s.db.fail_batches = false;
    s.db.fail_commit = false;
    s.db.stored.clear();
    const PollStats healed = s.Poll({Call(1), Call(2)});
    EXPECT_EQ(healed.stored_new, 2) << c.failure;
    EXPECT_TRUE(healed.failures.empty()) << c.failure;
  }
}

std::time_t SpoolClock(std::time_t*) { return 1700000000; }

std::vector<CallRow> Calls(std::initializer_list<int> numbers) {
  std::vector<CallRow> calls;
  for (const int number : numbers) calls.push_back(Call(number));
  return calls;
}

// A failed batch, or a failed commit that loses the poll's transaction:
// either way the calls wait in the spool, each once, and the first poll
// that the database takes again stores them first, in order.
TEST(StoreSinkTest, CallsTheDatabaseCannotTakeWaitInTheSpoolAndAreStoredFirstInOrder) {
  struct Case {
    bool fail_batches, fail_commit;
    const char* cause;
  };
  for (const Case c : {Case{true, false, "database is locked"}, Case{false, true, "disk I/O error"}}) {
    testing::TempDir dir;
    const std::string path = dir.File("calls.db.spool");
    CallSpool spool;
    std::string note, error;
    ASSERT_TRUE(spool.Open(path, 100, &note, &error)) << error;
    StoreSinkAlone s;
    s.sink.UseSpool(&spool, &SpoolClock);
    s.db.fail_batches = c.fail_batches;
    s.db.fail_commit = c.fail_commit;
    const std::string kept = "; they are kept in the spool " + path + " until the database takes them";

    const PollStats first = s.Poll(Calls({3, 1, 2}));
    EXPECT_EQ(first.spooled, 3) << c.cause;
    EXPECT_EQ(first.not_stored, 0);
    EXPECT_EQ(first.stored_new, 0);
    EXPECT_EQ(first.spool_waiting, 3);
    EXPECT_EQ(first.spool_since, 1700000000);
    EXPECT_EQ(first.failures,
              std::vector<std::string>{std::string(c.fail_batches ? "cannot store the calls in the database "
                                                                  : "cannot commit the poll's calls to the database ") +
                                       "calls.db: " + c.cause + kept});
    // In the file when the summary counts them.
    const std::string bytes = testing::ReadFile(path);
    std::string_view file(bytes);
    file.remove_prefix(kSpoolHeaderSize);
    std::vector<std::string> in_file;
    for (SpooledCall read; !file.empty();) {
      size_t used = 0;
      ASSERT_EQ(ReadSpoolRecord(file, &read, &used), RecordRead::kRecord);
      in_file.push_back(read.call.number);
      file.remove_prefix(used);
    }
    EXPECT_EQ(in_file, (std::vector<std::string>{"3", "1", "2"}));

    const PollStats second = s.Poll(Calls({2, 4}));
    EXPECT_EQ(second.spooled, 1);
    EXPECT_EQ(second.already_spooled, 1);
    EXPECT_EQ(second.unspooled, 0);
    EXPECT_EQ(second.spool_waiting, 4);
    EXPECT_EQ(second.failures, std::vector<std::string>{"cannot store the spool's calls in the database calls.db: " +
                                                        std::string(c.cause) + "; 3 calls wait in the spool " + path});

    s.db.fail_batches = false;
    s.db.fail_commit = false;
    s.db.stored.clear();
    s.db.order.clear();
    const PollStats healed = s.Poll(Calls({4, 5}));
    EXPECT_TRUE(healed.failures.empty()) << healed.failures.front();
    EXPECT_EQ(healed.unspooled, 4);
    EXPECT_EQ(healed.stored_new, 1);
    EXPECT_EQ(healed.stored_existing, 1);
    EXPECT_EQ(healed.spooled, 0);
    EXPECT_EQ(healed.spool_waiting, 0);
    EXPECT_EQ(healed.spool_since, 0);
    EXPECT_EQ(s.db.order, (std::vector<std::string>{"3", "1", "2", "4", "5"}));
    EXPECT_EQ(testing::ReadFile(path), kSpoolHeader);
  }
}

// A later batch of the poll fails: the poll's transaction is lost with the
// earlier batches, whose calls come first in the spool.
TEST(StoreSinkTest, ALostPollTransactionSpoolsItsCallsInTheOrderTheyCame) {
  testing::TempDir dir;
  CallSpool spool;
  std::string note, error;
  ASSERT_TRUE(spool.Open(dir.File("calls.db.spool"), 100000, &note, &error)) << error;
  StoreSinkAlone s;
  s.sink.UseSpool(&spool, &SpoolClock);
  s.db.fail_after_batches = 1;
  std::vector<CallRow> calls;
  for (int i = 0; i < static_cast<int>(kBatchCalls) + 3; ++i) calls.push_back(Call(i));
  const PollStats failed = s.Poll(calls);
  EXPECT_EQ(s.db.batches.size(), 2U);
  EXPECT_EQ(failed.spooled, static_cast<int64_t>(calls.size()));
  EXPECT_EQ(failed.not_stored, 0);
  ASSERT_EQ(spool.calls().size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(spool.calls()[i].call.number, calls[i].number) << i;
}

TEST(StoreSinkTest, ASpooledCallTheDatabaseRefusesLaterIsCountedAndLogged) {
  testing::TempDir dir;
  CallSpool spool;
  std::string note, error;
  ASSERT_TRUE(spool.Open(dir.File("calls.db.spool"), 100, &note, &error)) << error;
  StoreSinkAlone s;
  s.sink.UseSpool(&spool, &SpoolClock);
  s.db.fail_batches = true;
  EXPECT_EQ(s.Poll(Calls({1, 2, 3})).spooled, 3);
  s.db.fail_batches = false;
  s.db.refused_number = "2";
  s.lines.lines.clear();
  const PollStats healed = s.Poll({});
  EXPECT_EQ(healed.unspooled, 3);
  EXPECT_EQ(healed.refused, 1);
  EXPECT_EQ(s.db.order, (std::vector<std::string>{"1", "3"}));
  ASSERT_EQ(s.lines.lines.size(), 1U);
  EXPECT_EQ(s.lines.lines[0].rfind("kalvenor-host: refused: the database refused the call of 2 to 01 at ", 0), 0U)
      << s.lines.lines[0];
}

TEST(StoreSinkTest, AFullSpoolLeavesTheRestNotStoredWithItsOwnFailure) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.db.spool");
  CallSpool spool;
  std::string note, error;
  ASSERT_TRUE(spool.Open(path, 2, &note, &error)) << error;
  StoreSinkAlone s;
  s.sink.UseSpool(&spool, &SpoolClock);
  s.db.fail_batches = true;
  const PollStats failed = s.Poll(Calls({1, 2, 3, 4}));
  EXPECT_EQ(failed.spooled, 2);
  EXPECT_EQ(failed.not_stored, 2);
  ASSERT_EQ(failed.failures.size(), 2U);
  EXPECT_EQ(failed.failures[1], "the spool " + path +
                                    " is full (2 calls): 2 calls are not stored; they are stored when the server "
                                    "sends them again once the database has taken the spool's calls (or give a "
                                    "larger --spool-limit)");
  s.db.fail_batches = false;
  const PollStats healed = s.Poll(Calls({3, 4}));
  EXPECT_EQ(healed.unspooled, 2);
  EXPECT_EQ(healed.stored_new, 2);
  EXPECT_EQ(s.db.order, (std::vector<std::string>{"1", "2", "3", "4"}));
}

// Whatever the store's commit point (PostgreSQL commits every batch): the
// calls of a 404's or a redirect's body never reach it, not even as a
// batch sent during the poll.
TEST_F(HostTest, TheStoreIsSentNoBatchOfAnAnswerOtherThan2xx) {
  MemoryCallStore db;
  WithStore(&db);
  Start();
  for (const char* head : {"HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n"}) {
    Log(kalvenor::testing::kCheck);
    Answer(head);
    for (int i = 0; i < static_cast<int>(kBatchCalls) + 1; ++i) {
      Deliver(std::to_string(100000 + i).c_str(), "01", 1.0, 45351.5, 60.0 / 86400.0);
    }
    Result(0);
  }
  EXPECT_TRUE(db.batches.empty()) << db.batches.size();
  EXPECT_TRUE(db.stored.empty());
  EXPECT_EQ(pipeline_->polls_failed(), 2);
}

// A store that finds its file emptied, at the poll's start or before its
// commit: the poll's calls are not counted, and the run ends.
TEST(StoreSinkTest, AnEmptiedDatabaseFailsThePollAndEndsTheRun) {
  const std::string failure =
      "the database calls.db was emptied while the host ran; ending; a restart refuses it until it is restored from "
      "a copy";
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "at the start" : "before the commit");
    StoreSinkAlone s;
    if (at_start) s.db.vanished = "was emptied";
    s.sink.PollStarted();
    s.db.vanished = "was emptied";
    s.sink.CallDelivered(DeliveredCall(Call(1)));
    PollStats stats;
    s.sink.FinishPoll(&stats, &s.failures);
    EXPECT_EQ(s.db.polls_begun, 1);
    EXPECT_EQ(stats.stored_new, 0);
    EXPECT_EQ(stats.not_stored, 1);
    EXPECT_EQ(stats.ends_run, "the database calls.db was emptied");
    EXPECT_EQ(s.failures.texts(), std::vector<std::string>{failure});
    EXPECT_EQ(s.db.batches.size(), at_start ? 0U : 1U);
  }
}

}  // namespace
}  // namespace kalvenor::host
