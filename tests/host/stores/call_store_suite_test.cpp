// One suite over every store behind CallStore, as the host uses them: SQLite
// (on the host's thread, and on a thread of its own as the Linux host runs
// it) and PostgreSQL (a server the suite starts, in builds with
// KALVENOR_WITH_POSTGRES). Each case runs against each store; what only one
// store does (SQLite's file modes and foreign files, PostgreSQL's rights
// and servers) is tested beside that store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/store_outcomes.h"
#include "tests/host/support/temp_dir.h"
#ifndef _WIN32
#include "host/collector/stores/background_store.h"
#endif
#if KALVENOR_WITH_POSTGRES
#include "host/collector/stores/postgres/call_store_postgres.h"
#include "tests/host/support/pg_server.h"
#endif

namespace kalvenor::host {
namespace {

// One database of a store kind, made for one test.
// What a calls file asks of the store: every store here answers it too.
StoredCalls* Stored(CallStore* store) { return dynamic_cast<StoredCalls*>(store); }

class Database {
 public:
  virtual ~Database() = default;
  // A new store on the database (a later run of the host); null with the
  // reason.
  virtual std::unique_ptr<CallStore> Open(std::string* error) = 0;
  // SQL run on the database by another program: empty, or its error.
  virtual std::string Execute(const std::string& sql) = 0;
  // The first column of each row of a query, as text (the suite's queries
  // give no NULL).
  virtual std::vector<std::string> Column(const std::string& sql) = 0;
  // Makes every insert of a call with this number fail, and undoes it.
  virtual std::string RefuseNumber(const std::string& number) = 0;
  virtual std::string AllowEveryNumber() = 0;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(bool threaded) : threaded_(threaded) {}
  std::unique_ptr<CallStore> Open(std::string* error) override {
    auto store = std::make_unique<SqliteCallStore>();
    if (!store->Open(path_, error)) return nullptr;
#ifndef _WIN32
    if (threaded_) {
      StoredCalls* stored = store.get();
      auto background = std::make_unique<BackgroundStore>(std::move(store), stored);
      if (!background->threaded()) {
        *error = "the store's thread did not start";
        return nullptr;
      }
      return background;
    }
#endif
    return store;
  }
  std::string Execute(const std::string& sql) override { return SqliteExecute(path_, sql); }
  std::vector<std::string> Column(const std::string& sql) override {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(query, 0);
        rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "null");
      }
    } else {
      rows.push_back("error: " + std::string(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
  }
  std::string RefuseNumber(const std::string& number) override {
    return Execute("CREATE TRIGGER refuse BEFORE INSERT ON calls WHEN NEW.number = '" + number +
                   "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  std::string AllowEveryNumber() override { return Execute("DROP TRIGGER refuse"); }

 private:
  bool threaded_;
  testing::TempDir dir_;
  std::string path_ = dir_.File("calls.db");
};

#if KALVENOR_WITH_POSTGRES
// One server for the whole suite, started at its first use; a database of
// its own for each test.
testing::PgServer* Server(std::string* why) {
  static std::unique_ptr<testing::PgServer> server;
  static std::string failure;
  if (server == nullptr && failure.empty()) {
    auto started = std::make_unique<testing::PgServer>();
    if (started->Start(&failure)) {
      server = std::move(started);
    } else if (failure.empty()) {
      failure = "the server did not start";
    }
  }
  *why = failure;
  return server.get();
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(testing::PgServer* server) : server_(server) {
    static int count = 0;
    name_ = "suite" + std::to_string(++count);
    created_ = server_->Execute("postgres", "CREATE DATABASE " + name_);
  }
  ~PostgresDatabase() override { server_->Execute("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  const std::string& created() const { return created_; }
  std::unique_ptr<CallStore> Open(std::string* error) override {
    auto store = std::make_unique<PostgresCallStore>();
    if (!store->Open(server_->Conninfo(name_), "aoc:80/", error)) return nullptr;
    return store;
  }
  std::string Execute(const std::string& sql) override { return server_->Execute(name_, sql); }
  std::vector<std::string> Column(const std::string& sql) override { return server_->Rows(name_, sql); }
  std::string RefuseNumber(const std::string& number) override {
    return Execute(
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.number = '" + number +
        "' THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER refuse BEFORE INSERT ON calls FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  std::string AllowEveryNumber() override { return Execute("DROP TRIGGER refuse ON calls; DROP FUNCTION refuse()"); }

 private:
  testing::PgServer* server_;
  std::string name_;
  std::string created_;
};
#endif

struct StoreKind {
  const char* name;
  // The kind's database for a test; null with the reason (a skip).
  std::function<std::unique_ptr<Database>(std::string* why)> make;
};

// The kind as test listings show it.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

const StoreKind kKinds[] = {
    {"Sqlite", [](std::string*) -> std::unique_ptr<Database> { return std::make_unique<SqliteDatabase>(false); }},
#ifndef _WIN32
    {"SqliteOnItsThread",
     [](std::string*) -> std::unique_ptr<Database> { return std::make_unique<SqliteDatabase>(true); }},
#endif
#if KALVENOR_WITH_POSTGRES
    {"Postgres",
     [](std::string* why) -> std::unique_ptr<Database> {
       if (testing::PgServer::BinaryFolder().empty()) {
         *why = "no PostgreSQL server binaries: install postgresql-15";
         return nullptr;
       }
       testing::PgServer* server = Server(why);
       if (server == nullptr) return nullptr;
       auto database = std::make_unique<PostgresDatabase>(server);
       if (!database->created().empty()) {
         *why = "CREATE DATABASE failed: " + database->created();
         return nullptr;
       }
       return database;
     }},
#endif
};

CallRow Call(const std::string& number, const std::string& start, int64_t seconds, double amount = 1.5) {
  CallRow call;
  call.number = number;
  call.called = "01\xC5\xA1" "567";  // UTF-8, as the host stores texts
  call.start = start;
  call.duration_seconds = seconds;
  call.amount = amount;
  return call;
}


// A call as the suite compares it: every field.
std::string Text(const CallRow& call) {
  return call.number + "|" + call.called + "|" + call.start + "|" + std::to_string(call.duration_seconds) + "|" +
         testing::AmountOrNull(call.amount);
}

class CallStoreSuite : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    std::string why;
    db_ = GetParam().make(&why);
    if (db_ == nullptr) GTEST_SKIP() << why;
  }

  std::unique_ptr<CallStore> Open() {
    std::string error;
    std::unique_ptr<CallStore> store = db_->Open(&error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

  // One poll's batch as the host writes it: sent, the host's vector moved
  // away and refilled with other calls while the store works, then
  // finished and the poll ended. What became of each call: "new",
  // "stored", "conflict A" with the amount held; "failed: CAUSE".
  static std::vector<std::string> Poll(CallStore& store, const std::vector<CallRow>& calls) {
    std::vector<CallRow> host = calls;
    std::vector<StoreOutcome> outcomes;
    bool stored = store.SendBatch(host);
    std::vector<CallRow> in_flight = std::move(host);
    host.assign(3, Call("garbage", "1999-01-01 00:00:00", 1));
    stored = stored && store.FinishBatch(in_flight, &outcomes);
    if (!stored) {
      // A store that holds the poll's transaction has rolled it back; one
      // that commits each batch has nothing open.
      store.EndPoll();
      return {"failed: " + store.LastError()};
    }
    if (!store.EndPoll()) return {"failed at the commit: " + store.LastError()};
    return testing::OutcomeTexts(outcomes);
  }

  // The stored calls as the store gives them back after a number.
  static std::vector<std::string> StoredAfter(CallStore& store, int64_t after, int64_t* last) {
    std::vector<std::string> calls;
    EXPECT_TRUE(Stored(&store)->ForEachStoredAfter(after, [&calls](const CallRow& call) { calls.push_back(Text(call)); }, last))
        << store.LastError();
    return calls;
  }

  // The stored calls' numbers, read by another program.
  std::vector<std::string> StoredNumbers() { return db_->Column("SELECT number FROM calls ORDER BY number"); }

  std::unique_ptr<Database> db_;
};

using Texts = std::vector<std::string>;

TEST_P(CallStoreSuite, NewCallsAreStoredAndComeBackWholeInTheOrderStored) {
  const std::vector<CallRow> calls = {
      Call("0933", "2024-02-29 13:45:30", 307, 12.5),
      Call("0911", "2024-01-01 00:00:00", 0, std::nan("")),
      // Texts that SQL or an array literal must quote come back as sent.
      Call("a\"b\\c,{NULL} '); DROP TABLE calls;--", "2024-12-31 23:59:59", 86399, 0.1),
      Call("0922", "2024-01-01 00:00:00", 5400, -3.75),
  };
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  int64_t last = -1;
  ASSERT_TRUE(Stored(store.get())->LastMark(&last)) << store->LastError();
  EXPECT_EQ(last, 0) << "nothing stored yet";
  EXPECT_EQ(Poll(*store, calls), (Texts{"new", "new", "new", "new"}));
  EXPECT_EQ(StoredNumbers(), (Texts{"0911", "0922", "0933", "a\"b\\c,{NULL} '); DROP TABLE calls;--"}));
  // A later run of the host reads them back in the order they were stored.
  store = Open();
  ASSERT_NE(store, nullptr);
  Texts expected;
  for (const CallRow& call : calls) expected.push_back(Text(call));
  int64_t end = -1;
  EXPECT_EQ(StoredAfter(*store, 0, &end), expected);
  ASSERT_TRUE(Stored(store.get())->LastMark(&last)) << store->LastError();
  EXPECT_EQ(end, last);
  EXPECT_TRUE(StoredAfter(*store, last, &end).empty());
  EXPECT_EQ(end, last) << "nothing after the last: the mark stays";
}

TEST_P(CallStoreSuite, ACallDeliveredAgainIsStoredOnce) {
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Poll(*store, {Call("0911", "2024-01-01 10:00:00", 60), Call("0922", "2024-01-01 10:05:00", 30,
                                                                        std::nan(""))}),
            (Texts{"new", "new"}));
  // A later run; the same calls beside ones that differ in one part of the
  // key only.
  store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Poll(*store, {Call("0922", "2024-01-01 10:05:00", 30, std::nan("")), Call("0911", "2024-01-01 10:00:00", 60),
                          Call("0911", "2024-01-01 10:00:00", 61), Call("0911", "2024-01-01 10:00:01", 60)}),
            (Texts{"stored", "stored", "new", "new"}))
      << "NaN is held as NULL and meets itself";
  EXPECT_EQ(StoredNumbers(), (Texts{"0911", "0911", "0911", "0922"}));
  EXPECT_EQ(db_->Column("SELECT count(*) FROM call_conflicts"), (Texts{"0"}));
}

TEST_P(CallStoreSuite, AConflictKeepsTheStoredAmountAndRecordsTheDeliveryOnce) {
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(Poll(*store, {Call("0911", "2024-01-01 10:00:00", 60, 2.5), Call("0922", "2024-01-01 10:00:00", 60,
                                                                           std::nan(""))}),
            (Texts{"new", "new"}));
  struct Case {
    CallRow call;
    std::string outcome;
  };
  const Case cases[] = {
      {Call("0911", "2024-01-01 10:00:00", 60, 2.75), "conflict 2.5"},
      {Call("0911", "2024-01-01 10:00:00", 60, std::nan("")), "conflict 2.5"},
      {Call("0922", "2024-01-01 10:00:00", 60, 0.0), "conflict null"},
      // Seen again: nothing more is recorded.
      {Call("0911", "2024-01-01 10:00:00", 60, 2.75), "conflict 2.5"},
      {Call("0911", "2024-01-01 10:00:00", 60, 2.5), "stored"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Poll(*store, {c.call}), (Texts{c.outcome})) << Text(c.call);
  }
  EXPECT_EQ(db_->Column("SELECT count(*) FROM calls WHERE number = '0911' AND amount = 2.5"), (Texts{"1"}));
  // Each conflicting delivery once, beside the amount held.
  EXPECT_EQ(db_->Column("SELECT count(*) FROM call_conflicts"), (Texts{"3"}));
  for (const char* held : {"number = '0911' AND stored_amount = 2.5 AND delivered_amount = 2.75",
                           "number = '0911' AND stored_amount = 2.5 AND delivered_amount IS NULL",
                           "number = '0922' AND stored_amount IS NULL AND delivered_amount = 0"}) {
    EXPECT_EQ(db_->Column(std::string("SELECT count(*) FROM call_conflicts WHERE ") + held), (Texts{"1"})) << held;
  }
}

TEST_P(CallStoreSuite, AFailedBatchIsNotStoredAndTheNextTryStoresIt) {
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(Poll(*store, {Call("0911", "2024-01-01 10:00:00", 60)}), (Texts{"new"}));
  int64_t mark = 0;
  ASSERT_TRUE(Stored(store.get())->LastMark(&mark)) << store->LastError();
  ASSERT_EQ(db_->RefuseNumber("0933"), "");
  const std::vector<CallRow> batch = {Call("0922", "2024-01-01 11:00:00", 60), Call("0933", "2024-01-01 12:00:00", 60)};
  const Texts failed = Poll(*store, batch);
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].rfind("failed: ", 0), 0U) << failed[0];
  EXPECT_NE(failed[0].find("refused by the test"), std::string::npos) << failed[0];
  // The whole batch is out, the call before it in.
  EXPECT_EQ(StoredNumbers(), (Texts{"0911"}));
  ASSERT_EQ(db_->AllowEveryNumber(), "");
  EXPECT_EQ(Poll(*store, batch), (Texts{"new", "new"}));
  EXPECT_EQ(StoredNumbers(), (Texts{"0911", "0922", "0933"}));
  // A calls file at the mark from before the failure gets the batch, once.
  int64_t last = 0;
  EXPECT_EQ(StoredAfter(*store, mark, &last), (Texts{Text(batch[0]), Text(batch[1])}));
}

TEST_P(CallStoreSuite, ACallCountsAsStoredFromTheCommitPointTheStoreNames) {
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  std::vector<StoreOutcome> outcomes;
  ASSERT_TRUE(store->StoreBatch({Call("0911", "2024-01-01 10:00:00", 60)}, &outcomes)) << store->LastError();
  ASSERT_TRUE(store->StoreBatch({Call("0922", "2024-01-01 10:00:00", 60)}, &outcomes)) << store->LastError();
  // Another program sees the batches only once they are committed: at the
  // end of the poll for a store that holds the poll's transaction, at once
  // for one that commits each batch.
  EXPECT_EQ(StoredNumbers(), store->HoldsPollTransaction() ? Texts{} : (Texts{"0911", "0922"}));
  ASSERT_TRUE(store->EndPoll()) << store->LastError();
  EXPECT_EQ(StoredNumbers(), (Texts{"0911", "0922"}));
  EXPECT_TRUE(store->EndPoll()) << "nothing open: nothing to commit";
}

TEST_P(CallStoreSuite, TheExportMarksOutliveTheStoreAndTheExportGoesOnAfterThem) {
  struct Mark {
    std::string file;
    int64_t size;
  };
  const Mark marks[] = {{"/var/lib/kalvenor/calls.csv", 4096}, {"other.csv", 38}};
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(Poll(*store, {Call("0933", "2024-01-01 10:00:00", 60), Call("0911", "2024-01-01 10:00:00", 60)}),
            (Texts{"new", "new"}));
  int64_t written = 0;
  ASSERT_TRUE(Stored(store.get())->LastMark(&written)) << store->LastError();
  for (const Mark& mark : marks) ASSERT_TRUE(Stored(store.get())->WriteFileMark(mark.file, 0, 1)) << mark.file;
  for (const Mark& mark : marks) ASSERT_TRUE(Stored(store.get())->WriteFileMark(mark.file, written, mark.size)) << mark.file;
  ASSERT_EQ(Poll(*store, {Call("0922", "2024-01-01 10:00:00", 60), Call("0911", "2024-01-01 10:00:00", 60)}),
            (Texts{"new", "stored"}));

  store = Open();
  ASSERT_NE(store, nullptr);
  for (const Mark& mark : marks) {
    bool found = false;
    int64_t number = -1;
    int64_t size = -1;
    ASSERT_TRUE(Stored(store.get())->ReadFileMark(mark.file, &found, &number, &size)) << mark.file << store->LastError();
    EXPECT_TRUE(found) << mark.file;
    EXPECT_EQ(number, written) << mark.file;
    EXPECT_EQ(size, mark.size) << mark.file;
    // The calls stored since the mark, and only they.
    int64_t last = 0;
    EXPECT_EQ(StoredAfter(*store, number, &last), (Texts{Text(Call("0922", "2024-01-01 10:00:00", 60))})) << mark.file;
    int64_t newest = 0;
    ASSERT_TRUE(Stored(store.get())->LastMark(&newest));
    EXPECT_EQ(last, newest) << mark.file;
  }
  bool found = true;
  int64_t number = 0;
  int64_t size = 0;
  ASSERT_TRUE(Stored(store.get())->ReadFileMark("never.csv", &found, &number, &size)) << store->LastError();
  EXPECT_FALSE(found);
}

TEST_P(CallStoreSuite, TheCallsComeBackLastFirstUpToAMarkAndAMarkMovesToAnotherName) {
  std::unique_ptr<CallStore> store = Open();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(Poll(*store, {Call("0911", "2024-01-01 10:00:00", 60), Call("0922", "2024-01-01 10:00:00", 60),
                          Call("0933", "2024-01-01 10:00:00", 60)}),
            (Texts{"new", "new", "new"}));
  int64_t newest = 0;
  ASSERT_TRUE(Stored(store.get())->LastMark(&newest)) << store->LastError();
  // From the last back, each with its own mark; the walk stops when asked.
  struct Back {
    int64_t from;
    size_t wanted;
    Texts numbers;
  };
  std::vector<int64_t> marks;
  ASSERT_TRUE(Stored(store.get())->ForEachStoredBackFrom(newest, [&marks](int64_t mark, const CallRow&) {
    marks.push_back(mark);
    return true;
  })) << store->LastError();
  ASSERT_EQ(marks.size(), 3U);
  EXPECT_EQ(marks[0], newest);
  EXPECT_GT(marks[0], marks[1]);
  EXPECT_GT(marks[1], marks[2]);
  const Back cases[] = {
      {newest, 3, {"0933", "0922", "0911"}},
      {newest, 1, {"0933"}},
      {marks[1], 5, {"0922", "0911"}},
      {marks[2] - 1, 5, {}},
  };
  for (const Back& c : cases) {
    Texts numbers;
    ASSERT_TRUE(Stored(store.get())->ForEachStoredBackFrom(c.from, [&numbers, &c](int64_t, const CallRow& call) {
      numbers.push_back(call.number);
      return numbers.size() < c.wanted;
    })) << store->LastError();
    EXPECT_EQ(numbers, c.numbers) << c.from << " " << c.wanted;
  }
  // A mark under an older name moves to the new one, with its numbers.
  ASSERT_TRUE(Stored(store.get())->WriteFileMark("./calls.csv", marks[1], 77)) << store->LastError();
  ASSERT_TRUE(Stored(store.get())->WriteFileMark("/other.csv", newest, 99)) << store->LastError();
  Texts names;
  ASSERT_TRUE(Stored(store.get())->FileMarkNames(&names)) << store->LastError();
  EXPECT_EQ(names, (Texts{"./calls.csv", "/other.csv"}));
  ASSERT_TRUE(Stored(store.get())->RenameFileMark("./calls.csv", "/var/lib/kalvenor/calls.csv")) << store->LastError();
  store = Open();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(Stored(store.get())->FileMarkNames(&names)) << store->LastError();
  EXPECT_EQ(names, (Texts{"/other.csv", "/var/lib/kalvenor/calls.csv"}));
  bool found = false;
  int64_t mark = 0;
  int64_t size = 0;
  ASSERT_TRUE(Stored(store.get())->ReadFileMark("/var/lib/kalvenor/calls.csv", &found, &mark, &size));
  EXPECT_TRUE(found);
  EXPECT_EQ(mark, marks[1]);
  EXPECT_EQ(size, 77);
  ASSERT_TRUE(Stored(store.get())->ReadFileMark("./calls.csv", &found, &mark, &size));
  EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(Stores, CallStoreSuite, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<StoreKind>& kind) { return std::string(kind.param.name); });

}  // namespace
}  // namespace kalvenor::host
