#include "host/call_store_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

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
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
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
  const std::vector<std::vector<Step>> polls = {
      {{Call("091", "2024-01-01 10:00:00", 60), StoreResult::kNew},
       {Call("092", "2024-01-01 10:05:00", 30), StoreResult::kNew}},
      {{Call("091", "2024-01-01 10:00:00", 60, 9.0), StoreResult::kAlreadyStored},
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
  EXPECT_EQ(store.Insert(Call("093", "2024-01-01 10:00:00", 60, std::nan(""))), StoreResult::kNew);
  ASSERT_TRUE(store.Begin());
  EXPECT_EQ(Rows(path).size(), 2U);
  EXPECT_TRUE(store.Commit());
  EXPECT_EQ(Rows(path).back(), "093|014567890|2024-01-01 10:00:00|60|null");
}

TEST(SqliteStoreTest, AnUnopenableDatabaseIsReported) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  EXPECT_FALSE(store.Open(dir.File("no/such/folder.db"), &error));
  EXPECT_NE(error.find("cannot open the database"), std::string::npos) << error;
  EXPECT_EQ(store.Insert(Call("1", "2024-01-01 10:00:00", 1)), StoreResult::kError);
}

}  // namespace
}  // namespace kalvenor::host
