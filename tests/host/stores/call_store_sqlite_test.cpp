#include "host/collector/stores/sqlite/call_store_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// The called number is fixed, so two calls share a key when number, start and duration agree; the
// amount is not part of the key and a different one makes a conflict.
CallRow Call(const std::string& number, const std::string& start, int64_t seconds, double amount = 1.5) {
  CallRow call;
  call.number = number;
  call.called = "014567890";
  call.start = start;
  call.duration_seconds = seconds;
  call.amount = amount;
  return call;
}

// Stores one batch; the outcome of each call, or none when the batch failed.
std::vector<StoreOutcome> Store(CallStore& store, const std::vector<CallRow>& calls) {
  std::vector<StoreOutcome> outcomes;
  EXPECT_TRUE(store.StoreBatch(calls, &outcomes)) << store.LastError();
  EXPECT_EQ(outcomes.size(), calls.size());
  // A store may keep the poll's transaction open over several batches; ending the poll commits it,
  // so that the readers below see the rows on their own connections.
  EXPECT_TRUE(store.EndPoll()) << store.LastError();
  return outcomes;
}

StoreResult StoreOne(CallStore& store, const CallRow& call, double* stored = nullptr) {
  const std::vector<StoreOutcome> outcomes = Store(store, {call});
  // Store has already recorded a test failure when the count is wrong; this return only avoids
  // reading an outcome that is not there, and its value means nothing.
  if (outcomes.size() != 1) return StoreResult::kNew;
  if (stored != nullptr) *stored = outcomes[0].stored_amount;
  return outcomes[0].result;
}

// The rows of a query, one text per row.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
  std::string error;
  const std::vector<std::string> rows = SqliteTexts(path, sql, &error);
  EXPECT_EQ(error, "") << sql;
  return rows;
}

// The rows of the calls table, one text per row, in key order.
std::vector<std::string> Rows(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  // In SQL, joining NULL to a text gives NULL for the whole text. Without ifnull, a call with no
  // amount would give a null pointer in the loop below; with it the row ends in "|null".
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

TEST(SqliteStoreTest, ABatchIsStoredWholeOrNotAtAll) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.db");
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, &error, 50)) << error;
  Store(store, {Call("091", "2024-01-01 10:00:00", 60)});
  EXPECT_EQ(Rows(path).size(), 1U);
  // Another program holds the write lock: the batch fails as a whole.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take no lock until its first
  // statement needs one, and the store's batch would go through.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<StoreOutcome> outcomes;
  // StoreBatch is called directly because the Store helper expects success.
  EXPECT_FALSE(store.StoreBatch({Call("092", "2024-01-01 10:00:00", 60), Call("093", "2024-01-01 10:00:00", 60)},
                                &outcomes));
  EXPECT_EQ(store.LastError(), "database is locked");
  EXPECT_TRUE(outcomes.empty());
  // The lock lasts until this commit; without it the next batch would fail as well.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Rows(path).size(), 1U);
  // The next batch goes in.
  const std::vector<StoreOutcome> again =
      Store(store, {Call("092", "2024-01-01 10:00:00", 60), Call("093", "2024-01-01 10:00:00", 60, std::nan(""))});
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[0].result, StoreResult::kNew);
  EXPECT_EQ(again[1].result, StoreResult::kNew);
  // Rows sorts by number, so 093 comes last. Its amount was given as NaN and is held as NULL.
  EXPECT_EQ(Rows(path).back(), "093|014567890|2024-01-01 10:00:00|60|null");
}

// The cases every store shares are in call_store_suite_test.cpp; here is
// what only SQLite's file does.

// delivered_at is SQLite text: the time of the delivery in UTC.
TEST(SqliteStoreTest, AConflictingDeliveryIsRecordedWithItsTimeInUtc) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.File("calls.db"), &error)) << error;
  // The first delivery sets the stored amount at 2.5. The second has the same key with 2.75, so it
  // alone adds a row to call_conflicts.
  EXPECT_EQ(StoreOne(store, Call("091", "2024-01-01 10:00:00", 60, 2.5)), StoreResult::kNew);
  char before[32];
  std::time_t now = std::time(nullptr);
  std::strftime(before, sizeof before, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
  EXPECT_EQ(StoreOne(store, Call("091", "2024-01-01 10:00:00", 60, 2.75)), StoreResult::kConflict);
  char after[32];
  now = std::time(nullptr);
  std::strftime(after, sizeof after, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
  const std::vector<std::string> at = Query(dir.File("calls.db"), "SELECT delivered_at FROM call_conflicts");
  ASSERT_EQ(at.size(), 1U);
  // The fields have fixed widths and run from year to second, so comparing the texts compares the
  // times. Both bounds are inclusive because all three times may fall in the same second.
  EXPECT_TRUE(at[0] >= before && at[0] <= after) << at[0] << " not within " << before << " and " << after;
}
TEST(SqliteStoreTest, AFileWhoseTablesAreNotTheHostsIsRefusedAndLeftAsItWas) {
  const std::string export_table = "CREATE TABLE calls_file_export (file TEXT PRIMARY KEY, last_rowid INTEGER NOT "
                                   "NULL, size INTEGER NOT NULL);";
  struct Case {
    std::string sql;
    // A part of the expected error, not the whole of it. Names in it are sorted: the key reads
    // (called,duration_s,number,start) although the host's key starts with number, and customers
    // comes before invoices although it is created second.
    std::string problem;
  };
  const Case cases[] = {
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL);",
       "the table calls is not the one kalvenor-host makes: it has no unique key on (called,duration_s,number,start)"},
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount TEXT, PRIMARY KEY (number, called, start, duration_s));",
       "it has no column \"amount REAL\""},
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, amount REAL, "
       "PRIMARY KEY (number, start, duration_s));",
       "it has no column \"called TEXT NOT NULL\""},
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s)) WITHOUT ROWID;",
       "the table calls is not the one kalvenor-host makes: it has no rowid"},
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s));"
       "CREATE TABLE calls_file_export (file TEXT, last_rowid INTEGER NOT NULL, size INTEGER NOT NULL);",
       "the table calls_file_export is not the one kalvenor-host makes: it has no unique key on (file)"},
      {"CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL); CREATE TABLE customers (name TEXT);",
       "the file holds tables of another program (customers, invoices) and no calls table"},
      {"CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (7);",
       "the database is of schema version 7, written by a newer kalvenor-host; this one knows version 2"},
      // A newer host's file is refused before its tables are looked at.
      {"CREATE TABLE calls (id TEXT); CREATE TABLE schema_version (version INTEGER NOT NULL);"
       "INSERT INTO schema_version VALUES (3);",
       "the database is of schema version 3, written by a newer kalvenor-host; this one knows version 2"},
      // Version 2's calls table numbers the calls by seq, its rowid.
      {"CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s));"
       "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (2);",
       "it has no column \"seq INTEGER\""},
      {"CREATE TABLE calls (seq INTEGER, start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, "
       "called TEXT NOT NULL, amount REAL, UNIQUE (start, duration_s, number, called));"
       "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (2);",
       "the table calls is not the one kalvenor-host makes: seq is not its INTEGER PRIMARY KEY"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.File("other.db");
    // The export table is added to the cases that make a calls table but no export table of their
    // own, so that calls is the only odd one. The space after "calls" in the search matters:
    // without it, calls_file_export would match too. A case that makes its own export table must
    // not get a second, since the CREATE would fail.
    ASSERT_EQ(SqliteExecute(path, c.sql + (c.sql.find("calls_file_export") == std::string::npos &&
                                             c.sql.find("CREATE TABLE calls ") != std::string::npos
                                         ? export_table
                                         : "")),
              "")
        << c.sql;
    // The schema is kept as text to show that a refused Open changed no table or index. An index
    // that SQLite makes for a key has no SQL of its own and appears as "NULL", so its presence is
    // compared too.
    const std::vector<std::string> before = Query(path, "SELECT sql FROM sqlite_master ORDER BY name");
    SqliteCallStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path, &error)) << c.sql;
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.sql << "\n" << error;
    EXPECT_NE(error.find("cannot use the database " + path), std::string::npos) << error;
    EXPECT_EQ(Query(path, "SELECT sql FROM sqlite_master ORDER BY name"), before) << c.sql;
  }
}

// Files of version 1, and of the hosts before the version table, are
// upgraded in place at the first start: the same calls under the same
// numbers, so that the calls files' export marks still hold.
TEST(SqliteStoreTest, AFileOfVersionOneIsUpgradedInPlaceWithItsCallsAndMarks) {
  const std::string version1 =
      "CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, "
      "called TEXT NOT NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s));"
      "CREATE TABLE calls_file_export (file TEXT PRIMARY KEY, last_rowid INTEGER NOT NULL, size "
      "INTEGER NOT NULL);"
      // Stored out of key order, with a gap in the numbers.
      "INSERT INTO calls (rowid, start, duration_s, number, called, amount) VALUES"
      " (1, '2024-01-01 10:00:00', 60, '093', '014567890', 1.5),"
      " (2, '2024-01-01 09:00:00', 60, '091', '014567890', NULL),"
      " (7, '2024-01-01 08:00:00', 60, '092', '014567890', 1.5);"
      "INSERT INTO calls_file_export VALUES ('calls.csv', 2, 99);";
  struct Case {
    std::string name;
    std::string sql;
    int version;
  };
  const Case cases[] = {
      {"a host before the version table", version1, 1},
      {"version 1",
       version1 +
           "CREATE TABLE call_conflicts (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL,"
           " called TEXT NOT NULL, stored_amount REAL, delivered_amount REAL, delivered_at TEXT NOT NULL);"
           "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);",
       1},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.File("calls.db");
    ASSERT_EQ(SqliteExecute(path, c.sql), "") << c.name;
    {
      SqliteCallStore store;
      std::string error;
      ASSERT_TRUE(store.Open(path, &error)) << c.name << ": " << error;
      EXPECT_EQ(store.TakeNote(), "the database " + path + " was upgraded from schema version 1 to 2 (3 stored "
                                  "calls kept, with their numbers and the calls files' export marks)")
          << c.name;
    }
    EXPECT_EQ(Query(path, "SELECT version FROM schema_version"), (std::vector<std::string>{"2"})) << c.name;
    EXPECT_EQ(Query(path, "SELECT seq || '|' || number || '|' || ifnull(amount, 'null') FROM calls ORDER BY seq"),
              (std::vector<std::string>{"1|093|1.5", "2|091|null", "7|092|1.5"}))
        << c.name;
    EXPECT_EQ(Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"call_conflicts", "calls", "calls_file_export", "schema_version"}))
        << c.name;

    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << c.name << ": " << error;
    EXPECT_EQ(store.TakeNote(), "") << c.name << ": upgraded once";
    bool found = false;
    int64_t mark = -1;
    int64_t size = -1;
    ASSERT_TRUE(store.ReadFileMark("calls.csv", &found, &mark, &size)) << c.name;
    EXPECT_TRUE(found && mark == 2 && size == 99) << c.name << ": mark " << mark << " size " << size;
    // The export goes on right after the mark.
    std::string after;
    int64_t last = 0;
    ASSERT_TRUE(store.ForEachStoredAfter(mark, [&after](const CallRow& call) { after += call.number + " "; }, &last));
    EXPECT_EQ(after, "092 ") << c.name;
    EXPECT_EQ(last, 7) << c.name;
    // The same calls again are held already; a new one is numbered after them.
    const std::vector<StoreOutcome> again =
        Store(store, {Call("093", "2024-01-01 10:00:00", 60), Call("091", "2024-01-01 09:00:00", 60, std::nan("")),
                      Call("092", "2024-01-01 08:00:00", 60), Call("094", "2024-01-01 11:00:00", 60)});
    ASSERT_EQ(again.size(), 4U) << c.name;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].result, StoreResult::kAlreadyStored) << c.name << " call " << i;
    EXPECT_EQ(again[3].result, StoreResult::kNew) << c.name;
    ASSERT_TRUE(store.LastMark(&last));
    EXPECT_EQ(last, 8) << c.name;
    EXPECT_EQ(Rows(path).size(), 4U) << c.name;
  }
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
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  // 0600 lets the owner read and write and gives group and others nothing.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  // The link points to a database that was just opened without error, so the refusal can only come
  // from the link itself.
  ASSERT_EQ(::symlink(dir.File("calls.db").c_str(), dir.File("link.db").c_str()), 0);
  SqliteCallStore linked;
  std::string error;
  EXPECT_FALSE(linked.Open(dir.File("link.db"), &error));
  EXPECT_NE(error.find("it is a symbolic link"), std::string::npos) << error;
}

// A file of the host with a few stored calls, closed as a run ends.
std::string StoredFile(testing::TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  SqliteCallStore store;
  std::string error;
  EXPECT_TRUE(store.Open(path, &error)) << error;
  std::vector<CallRow> calls;
  for (int i = 0; i < 300; ++i) calls.push_back(Call("09" + std::to_string(1000 + i), "2024-01-01 10:00:00", i));
  Store(store, calls);
  return path;
}

// Writes bytes over the file at offset, as a failing disk or a journal
// lost after a cut transaction leaves it.
void Overwrite(const std::string& path, off_t offset, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, static_cast<long>(offset), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// The calls table's root page (page 2 of 16 KiB) zeroed, and the run marker
// in the header (user_version, 4 bytes big-endian at 60) set; a negative
// marker leaves the header's and puts a journal beside the file instead.
void Damage(const std::string& path, int marker) {
  Overwrite(path, 16384, std::string(16384, '\0'));
  if (marker >= 0) {
    Overwrite(path, 60, std::string{0, 0, 0, static_cast<char>(marker)});
  } else {
    // SQLite takes a journal without content for none.
    testing::WriteFile(path + "-journal", std::string(512, 'j'));
  }
}

// Files that no write may touch: refused by Open, and left byte for byte.
TEST(SqliteStoreTest, AFileThatNoWriteMayTouchIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);  // from a file of the host with stored calls
    const char* refusal;
  };
  static constexpr char kDamaged[] = " is damaged (SQLite's integrity check: ";
  const Case cases[] = {
      {"an empty file that stood there", [](const std::string& path) { ::truncate(path.c_str(), 0); },
       " is an empty file: kalvenor-host makes a new database only where no file stands"},
      {"the host's file without its tables",
       [](const std::string& path) {
         SqliteExecute(path, "DROP TABLE calls; DROP TABLE calls_file_export; DROP TABLE call_conflicts;"
                             "DROP TABLE schema_version;");
       },
       " was kalvenor-host's but holds no calls table any more (it was emptied)"},
      // Damaged after a run that did not end, with the mark of a clean end
      // but a journal beside it, and a file of an older host (no marker).
      {"damaged, its run not ended", [](const std::string& path) { Damage(path, 1); }, kDamaged},
      {"damaged, a journal left", [](const std::string& path) { Damage(path, -1); }, kDamaged},
      {"damaged, of an older host", [](const std::string& path) { Damage(path, 0); }, kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = StoredFile(dir, "calls.db");
    c.make(path);
    const std::string before = testing::ReadFile(path);
    SqliteCallStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path, &error));
    EXPECT_NE(error.find("the database " + path + c.refusal), std::string::npos) << error;
    EXPECT_NE(error.find("restore it from a copy (see \"Recovering after a crash\" in docs/operations.md)"),
              std::string::npos)
        << error;
    EXPECT_FALSE(store.disk_full());
    EXPECT_TRUE(testing::ReadFile(path) == before) << "the refused file was written";
  }
}

// The empty file that the caller (the host's lock) made a moment ago is a
// new database.
TEST(SqliteStoreTest, AnEmptyFileTheCallerMadeIsANewDatabase) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("calls.db"), "");
  SqliteCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.File("calls.db"), &error, 5000, true)) << error;
  EXPECT_EQ(StoreOne(store, Call("091", "2024-01-01 10:00:00", 60)), StoreResult::kNew);
}

// Emptied in place or its tables dropped under an open store: it says so,
// its poll's transaction is not committed into the file, and its end
// writes nothing there either.
TEST(SqliteStoreTest, AFileEmptiedUnderTheStoreIsFoundAndNotWrittenAgain) {
  struct Case {
    bool truncate;
    const char* found;
  };
  for (const Case& c : {Case{true, "was emptied"}, Case{false, "was emptied (its calls table is gone)"}}) {
    SCOPED_TRACE(c.found);
    testing::TempDir dir;
    const std::string path = dir.File("calls.db");
    int64_t size = -1;
    {
      SqliteCallStore store;
      std::string error;
      ASSERT_TRUE(store.Open(path, &error)) << error;
      EXPECT_EQ(StoreOne(store, Call("091", "2024-01-01 10:00:00", 60)), StoreResult::kNew);
      EXPECT_EQ(store.Vanished(), "");
      if (c.truncate) {
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
      } else {
        ASSERT_EQ(SqliteExecute(path, "DROP TABLE calls"), "");
      }
      EXPECT_EQ(store.Vanished(), c.found);
      std::vector<StoreOutcome> outcomes;
      EXPECT_FALSE(store.StoreBatch({Call("092", "2024-01-01 10:00:00", 60)}, &outcomes));
      EXPECT_TRUE(store.EndPoll());
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      size = info.st_size;
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size) << "the store's end wrote into the file";
    if (c.truncate) {
      EXPECT_EQ(info.st_size, 0);
    }
  }
}

TEST(SqliteStoreTest, AnUnopenableDatabaseIsReported) {
  testing::TempDir dir;
  SqliteCallStore store;
  std::string error;
  // SQLite creates a missing file but not missing folders, so the open fails at the path.
  EXPECT_FALSE(store.Open(dir.File("no/such/folder.db"), &error));
  EXPECT_NE(error.find("cannot open the database"), std::string::npos) << error;
  std::vector<StoreOutcome> outcomes;
  // After a failed Open the store has no database, and a batch must come back as failed instead of
  // crashing or counting as stored.
  EXPECT_FALSE(store.StoreBatch({Call("1", "2024-01-01 10:00:00", 1)}, &outcomes));
}

}  // namespace
}  // namespace kalvenor::host
