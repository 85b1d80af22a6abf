/*
 * Runs the SQLite store against database files in temporary directories, following the order a
 * poll uses: Open, Begin, an Insert per call, Commit. The results of Insert show how a repeated
 * call is told from a new or a conflicting one, and Rows reads the table back over a connection of
 * its own to show what really reached the file. Further tests cover reading calls back by rowid,
 * the export marks kept per calls file, and the ways Open can refuse a path.
 */
#include "host/call_store_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

// The called number is the same in all rows, so the tests tell calls apart by number, start and
// duration. The default amount of 1.5 is what the expected rows end in unless a test passes
// another.
CallRow Call(const std::string& number, const std::string& start, int64_t seconds, double amount = 1.5) {
  CallRow call;
  call.number = number;
  call.called = "014567890";
  call.start = start;
  call.duration_seconds = seconds;
  call.amount = amount;
  return call;
}

// The rows of the calls table, one text per row, in key order.
std::vector<std::string> Rows(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // A separate read-only connection sees committed rows only, which the test of uncommitted
  // inserts relies on.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  // In SQL a NULL operand makes the whole concatenation NULL, so without ifnull a call with no
  // amount would yield a null pointer instead of a text.
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT number || '|' || called || '|' || start || '|' || duration_s || '|' || "
                               "ifnull(amount, 'null') FROM calls ORDER BY number, start, duration_s",
                               -1, &query, nullptr),
            SQLITE_OK);
  while (sqlite3_step(query) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

TEST(SqliteStoreTest, ACallReturnedByALaterPollIsStoredOnce) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.db");
  struct Step {
    CallRow call;
    StoreResult expected;
  };
  // The second poll repeats 091 with amount 9.0 instead of 1.5, which is a conflict, and repeats
  // 092 unchanged, which is already stored. A duration of 61 instead of 60 seconds makes a new
  // call. The number holding SQL text must be stored as plain data and leave the table standing.
  const std::vector<std::vector<Step>> polls = {
      {{Call("091", "2024-01-01 10:00:00", 60), StoreResult::kNew},
       {Call("092", "2024-01-01 10:05:00", 30), StoreResult::kNew}},
      {{Call("091", "2024-01-01 10:00:00", 60, 9.0), StoreResult::kConflict},
       {Call("092", "2024-01-01 10:05:00", 30), StoreResult::kAlreadyStored},
       {Call("091", "2024-01-01 10:00:00", 61), StoreResult::kNew},
       {Call("'); DROP TABLE calls; --", "2024-01-01 10:00:00", 1), StoreResult::kNew}},
  };
  for (size_t p = 0; p < polls.size(); ++p) {
    // A new store each poll: the rows must survive in the file.
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << error;
    ASSERT_TRUE(store.Begin()) << store.LastError();
    for (const Step& step : polls[p]) {
      EXPECT_EQ(store.Insert(step.call), step.expected)
          << "poll " << p + 1 << " number " << step.call.number << " duration " << step.call.duration_seconds;
    }
    ASSERT_TRUE(store.Commit()) << store.LastError();
  }
  // The quote mark sorts before the digits, so that number comes first. The first 091 row still
  // has 1.5: the conflicting 9.0 did not replace it.
  EXPECT_EQ(Rows(path), (std::vector<std::string>{
                            "'); DROP TABLE calls; --|014567890|2024-01-01 10:00:00|1|1.5",
                            "091|014567890|2024-01-01 10:00:00|60|1.5",
                            "091|014567890|2024-01-01 10:00:00|61|1.5",
                            "092|014567890|2024-01-01 10:05:00|30|1.5",
                        }));
}

TEST(SqliteStoreTest, NothingIsVisibleBeforeThePollCommits) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.db");
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, &error)) << error;
  ASSERT_TRUE(store.Begin());
  EXPECT_EQ(store.Insert(Call("091", "2024-01-01 10:00:00", 60)), StoreResult::kNew);
  EXPECT_TRUE(Rows(path).empty());
  EXPECT_TRUE(store.Commit());
  EXPECT_EQ(Rows(path).size(), 1U);
  // A second Begin after a commit works, and one without a commit first
  // commits the open one.
  ASSERT_TRUE(store.Begin());
  // A NaN amount stands for a missing one and is stored as NULL, as the last check of this test
  // shows.
  EXPECT_EQ(store.Insert(Call("093", "2024-01-01 10:00:00", 60, std::nan(""))), StoreResult::kNew);
  ASSERT_TRUE(store.Begin());
  // Row 093 is visible here although Commit has not been called since its insert: the second Begin
  // committed it.
  EXPECT_EQ(Rows(path).size(), 2U);
  EXPECT_TRUE(store.Commit());
  EXPECT_EQ(Rows(path).back(), "093|014567890|2024-01-01 10:00:00|60|null");
}

TEST(SqliteStoreTest, AConflictNamesTheStoredAmountAndKeepsIt) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
  ASSERT_TRUE(store.Begin());
  ASSERT_EQ(store.Insert(Call("091", "2024-01-01 10:00:00", 60, 2.5)), StoreResult::kNew);
  ASSERT_EQ(store.Insert(Call("092", "2024-01-01 10:00:00", 60, std::nan(""))), StoreResult::kNew);
  struct Case {
    CallRow call;
    StoreResult expected;
    double stored;
  };
  // Each case is compared with the two rows inserted above, and none changes them. A missing
  // amount equals another missing one, but conflicts with any number, 0.0 included, in either
  // direction.
  const Case cases[] = {
      {Call("091", "2024-01-01 10:00:00", 60, 2.5), StoreResult::kAlreadyStored, 2.5},
      {Call("091", "2024-01-01 10:00:00", 60, 2.75), StoreResult::kConflict, 2.5},
      {Call("091", "2024-01-01 10:00:00", 60, std::nan("")), StoreResult::kConflict, 2.5},
      {Call("092", "2024-01-01 10:00:00", 60, std::nan("")), StoreResult::kAlreadyStored, std::nan("")},
      {Call("092", "2024-01-01 10:00:00", 60, 0.0), StoreResult::kConflict, std::nan("")},
  };
  for (const Case& c : cases) {
    // No case expects -1.0, so Insert has to fill in the stored amount both for a conflict and for
    // a call already stored.
    double stored = -1.0;
    EXPECT_EQ(store.Insert(c.call, &stored), c.expected) << c.call.number << " amount " << c.call.amount;
    // NaN compares unequal even to itself, so two missing amounts need the isnan test.
    EXPECT_TRUE(stored == c.stored || (std::isnan(stored) && std::isnan(c.stored)))
        << c.call.number << " amount " << c.call.amount << " stored " << stored;
  }
  ASSERT_TRUE(store.Commit());
  EXPECT_EQ(Rows(dir.File("calls.db")), (std::vector<std::string>{"091|014567890|2024-01-01 10:00:00|60|2.5",
                                                                   "092|014567890|2024-01-01 10:00:00|60|null"}));
}

TEST(SqliteStoreTest, StoredCallsComeBackInTheirOrderAfterARowid) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
  int64_t last = -1;
  ASSERT_TRUE(store.LastRowid(&last));
  EXPECT_EQ(last, 0);
  // The second poll repeats 091 and the third repeats 092, so they add two calls and none. The
  // expected order is that of insertion, 092 before 090, not that of the numbers.
  const std::vector<std::vector<std::string>> polls = {{"093", "091"}, {"091", "092", "090"}, {"092"}};
  std::vector<std::string> added;
  int64_t mark = 0;
  for (const std::vector<std::string>& poll : polls) {
    ASSERT_TRUE(store.Begin());
    for (const std::string& number : poll) store.Insert(Call(number, "2024-01-01 10:00:00", 60));
    ASSERT_TRUE(store.Commit());
    std::string numbers;
    // The mark goes in as the rowid to start after and comes back as the one to go on from. When
    // the last poll adds nothing it must stay where it was, or the comparison with LastRowid below
    // fails.
    ASSERT_TRUE(store.ForEachStoredAfter(mark, [&numbers](const CallRow& call) { numbers += call.number + " "; },
                                         &mark));
    added.push_back(numbers);
  }
  EXPECT_EQ(added, (std::vector<std::string>{"093 091 ", "092 090 ", ""}));
  ASSERT_TRUE(store.LastRowid(&last));
  EXPECT_EQ(last, mark);
  std::string all;
  int64_t end = 0;
  // Rowids begin at 1 and the bound is exclusive, so starting after 1 leaves out 093 alone.
  ASSERT_TRUE(store.ForEachStoredAfter(1, [&all](const CallRow& call) { all += call.number + " "; }, &end));
  EXPECT_EQ(all, "091 092 090 ");
  EXPECT_EQ(end, last);
}

TEST(SqliteStoreTest, TheExportMarkOfEachCallsFileOutlivesTheStore) {
  testing::TempDir dir;
  struct Case {
    std::string file;
    int64_t rowid, size;
  };
  const Case cases[] = {{"/var/lib/kalvenor/calls.csv", 12, 4096}, {"other.csv", 0, 38}};
  {
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
    // Both files get a provisional mark first, so the second loop must replace a mark rather than
    // add one, and without touching the other file's. The enclosing block destroys the store, so
    // the values read later come from the database file.
    for (const Case& c : cases) ASSERT_TRUE(store.WriteExportMark(c.file, c.rowid - 1, 1)) << c.file;
    for (const Case& c : cases) ASSERT_TRUE(store.WriteExportMark(c.file, c.rowid, c.size)) << c.file;
  }
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
  for (const Case& c : cases) {
    bool found = false;
    int64_t rowid = -1;
    int64_t size = -1;
    ASSERT_TRUE(store.ReadExportMark(c.file, &found, &rowid, &size)) << c.file;
    EXPECT_TRUE(found) << c.file;
    EXPECT_EQ(rowid, c.rowid) << c.file;
    EXPECT_EQ(size, c.size) << c.file;
  }
  // Starts as true, the opposite of the expected answer, so the call must set it. An unknown file
  // is a successful read with nothing found, not an error.
  bool found = true;
  int64_t rowid = 0;
  int64_t size = 0;
  ASSERT_TRUE(store.ReadExportMark("never.csv", &found, &rowid, &size));
  EXPECT_FALSE(found);
}

TEST(SqliteStoreTest, ANewDatabaseIsPrivateAndALinkIsNotFollowed) {
  testing::TempDir dir;
  {
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
  }
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("calls.db").c_str(), &info), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so the mode
  // must be exactly read and write for the owner.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  // The link leads to a database that opened without trouble above, so the refusal below is due to
  // the link itself.
  ASSERT_EQ(::symlink(dir.File("calls.db").c_str(), dir.File("link.db").c_str()), 0);
  SqliteCallStore linked;
  std::string error;
  EXPECT_FALSE(linked.Open(dir.File("link.db"), &error));
  EXPECT_NE(error.find("it is a symbolic link"), std::string::npos) << error;
}

TEST(SqliteStoreTest, AnUnopenableDatabaseIsReported) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  EXPECT_FALSE(store.Open(dir.File("no/such/folder.db"), &error));
  EXPECT_NE(error.find("cannot open the database"), std::string::npos) << error;
  // After a failed Open the store can still be called, and Insert answers with an error.
  EXPECT_EQ(store.Insert(Call("1", "2024-01-01 10:00:00", 1)), StoreResult::kError);
}

}  // namespace
}  // namespace kalvenor::host
