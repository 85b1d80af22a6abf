// The calls file beside a SQLite database and its mark, with real files and
// a real host: a file shortened between runs or while the host runs gets
// the calls it lost again, and the mark follows the file under every
// spelling of its name, also a mark kept under the text an older host was
// given.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/reference/export/calls_csv_file.h"
#include "tests/host/e2e/fault_support.h"

namespace kalvenor::host {
namespace {

// The calls file that the database's calls make: the header, then every
// stored call once, in the order they were stored.
std::string StoredCsv(const std::string& db_path) {
  std::string csv = CsvHeader();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT start, duration_s, number, called, amount FROM calls ORDER BY seq", -1, &query,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        CallRow call;
        call.start = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        call.duration_seconds = sqlite3_column_int64(query, 1);
        call.number = reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
        call.called = reinterpret_cast<const char*>(sqlite3_column_text(query, 3));
        call.amount = sqlite3_column_type(query, 4) == SQLITE_NULL ? std::nan("") : sqlite3_column_double(query, 4);
        csv += CsvCallRow(call);
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return csv;
}

// The rows of calls_file_export as "file|last_rowid|size".
std::vector<std::string> Marks(const std::string& db_path) {
  std::vector<std::string> marks;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT file || '|' || last_rowid || '|' || size FROM calls_file_export ORDER BY file",
                           -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW)
        marks.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return marks;
}

std::string Execute(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return error;
}

class CallsFileMark : public HostFaults {
 protected:
  // A simulator with calls of their own for each seed: every run stores new
  // calls.
  int NewCalls(int calls, int seed) {
    return StartSim({"--calls", std::to_string(calls), "--seed", std::to_string(seed), "--invalid-share", "0",
                     "--dropped-share", "0"});
  }

  // One run of the host to its end in folder (paths relative to it), with
  // the log at log; its exit status.
  int RunIn(const std::string& folder, int port, const std::string& calls, const std::string& db) {
    std::vector<std::string> args = {"-C", folder, kHost};
    for (const std::string& arg : HostArgs(port, {"--once", "--db", db, "--calls", calls})) args.push_back(arg);
    testing::Process host("/usr/bin/env", args, testing::CleanEnvironment(), F("host.out"), F("host.err"));
    return host.Wait(milliseconds(30000)).value_or(-1);
  }
};

TEST_F(CallsFileMark, AFileShortenedBetweenRunsGetsTheCallsItLostAgainAndOneLineSaysSo) {
  struct Case {
    const char* name;
    // Where the file is cut: after so many rows, or at a byte.
    int rows;
    int64_t byte;
  };
  const Case cases[] = {
      {"at-a-row", 40, -1},       // as `head -n 41` leaves it
      {"mid-row", -1, 1000},      // inside a row: the cut row goes too
      {"emptied", -1, 0},         // `: > calls.csv`
      {"in-the-header", -1, 10},  // inside the header row
      {"to-the-header", 0, -1},   // the header alone
  };
  int seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = F(std::string(c.name) + ".db");
    const std::string csv = F(std::string(c.name) + ".csv");
    const int port = NewCalls(120, ++seed);
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    ASSERT_EQ(RunIn(F("."), port, csv, db), 0) << ReadFile(F("host.err"));
    const std::string full = ReadFile(csv);
    ASSERT_EQ(full, StoredCsv(db));
    // The file as someone left it.
    const size_t header = CsvHeader().size();
    size_t cut = static_cast<size_t>(c.byte);
    if (c.rows >= 0) {
      cut = header;
      for (int i = 0; i < c.rows; ++i) cut = full.find("\r\n", cut) + 2;
    }
    WriteFile(csv, full.substr(0, cut));
    // The rows it lost: those that do not end within what is left.
    const size_t line_end = cut == 0 ? std::string::npos : full.rfind('\n', cut - 1);
    const size_t whole = std::max(line_end == std::string::npos ? 0 : line_end + 1, header);
    const size_t lost =
        static_cast<size_t>(std::count(full.begin() + static_cast<std::ptrdiff_t>(whole), full.end(), '\n'));
    ASSERT_GT(lost, 0U);

    ASSERT_EQ(RunIn(F("."), NewCalls(30, ++seed), csv, db), 0) << ReadFile(F("host.err"));
    const std::string log = ReadFile(F("host.log"));
    const std::string said =
        "kalvenor-host: the calls file " + csv + " was shortened (cut, emptied or copied and truncated): it held " +
        std::to_string(full.size()) + " bytes at its last mark in the database and holds " + std::to_string(cut) +
        "; " + std::to_string(lost) + " rows are written again from the database\n";
    EXPECT_EQ(Count(log, said), 1U) << log;
    EXPECT_EQ(Count(log, "the calls file " + csv), 1U) << "one line, no other about the cut: " << log;
    // Every stored call once, in the order stored: those of both runs.
    EXPECT_EQ(ReadFile(csv), StoredCsv(db));
    EXPECT_EQ(DbRows(db).size(), 150U);
    EXPECT_EQ(Marks(db), std::vector<std::string>{std::filesystem::canonical(csv).string() + "|150|" +
                                                  std::to_string(ReadFile(csv).size())});
    ASSERT_EQ(::unlink(F("host.log").c_str()), 0);
  }
}

TEST_F(CallsFileMark, AShortenedFileWhoseRowsAreNotTheDatabasesIsRefusedAndLeftAsItIs) {
  ASSERT_EQ(RunIn(F("."), NewCalls(20, 3), "calls.csv", "calls.db"), 0) << ReadFile(F("host.err"));
  const std::string full = ReadFile(F("calls.csv"));
  // Shorter than the mark, but its last whole row is no stored call.
  const std::string foreign = CsvHeader() + "2020-01-01 00:00:00,1,0911,01,1\r\n";
  WriteFile(F("calls.csv"), foreign);
  EXPECT_EQ(RunIn(F("."), NewCalls(20, 4), "calls.csv", "calls.db"), 2);
  EXPECT_NE(ReadFile(F("host.err"))
                .find("the calls file calls.csv holds " + std::to_string(foreign.size()) + " bytes, fewer than the " +
                      std::to_string(full.size()) +
                      " of its mark in the database calls.db, and its rows are not the calls "
                      "stored there"),
            std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("calls.csv")), foreign);
  EXPECT_EQ(DbRows(F("calls.db")).size(), 20U);
}

TEST_F(CallsFileMark, AFileCopiedAndTruncatedWhileTheHostRunsGetsEveryCallAgain) {
  const int port = NewCalls(1000, 21);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--db", F("calls.db"), "--calls", F("calls.csv")}));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 succeeded", milliseconds(20000)))
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  // logrotate's copytruncate: a copy, then the file cut to nothing.
  std::filesystem::copy_file(F("calls.csv"), F("calls.csv.1"));
  std::filesystem::resize_file(F("calls.csv"), 0);
  const std::string said =
      "kalvenor-host: the calls file " + F("calls.csv") + " was shortened (cut, emptied or copied and truncated)";
  ASSERT_TRUE(testing::WaitForText(F("host.log"), said, milliseconds(20000))) << ReadFile(F("host.log"));
  ASSERT_TRUE(testing::WaitForTextAfter(F("host.log"), said, " succeeded", milliseconds(20000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(20000)), 0) << ReadFile(F("host.log"));
  EXPECT_NE(ReadFile(F("host.log")).find(" and holds 0; 1000 rows are written again from the database\n"),
            std::string::npos)
      << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("calls.db")).size(), 1000U);
  EXPECT_EQ(ReadFile(F("calls.csv")), StoredCsv(F("calls.db")));
  EXPECT_EQ(ReadFile(F("calls.csv.1")), StoredCsv(F("calls.db")));
}

TEST_F(CallsFileMark, TheMarkFollowsTheFileUnderEverySpellingOfItsName) {
  // The file in real/, which the folder link alias/ names too.
  std::filesystem::create_directory(F("real"));
  std::filesystem::create_directory_symlink(F("real"), F("alias"));
  const std::string real = F("real");
  const std::string canonical = std::filesystem::canonical(real).string() + "/calls.csv";
  struct Spelling {
    std::string folder;  // the host's working folder
    std::string calls;
  };
  const Spelling spellings[] = {
      {real, "./calls.csv"},
      {real, "calls.csv"},
      {F("."), real + "/calls.csv"},
      {F("."), F("alias") + "/calls.csv"},
      {F("alias"), "../real/./calls.csv"},
      {F("."), "alias/calls.csv"},
  };
  int seed = 30;
  size_t stored = 0;
  for (const Spelling& spelling : spellings) {
    SCOPED_TRACE(spelling.calls);
    const int port = NewCalls(25, ++seed);
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    ASSERT_EQ(RunIn(spelling.folder, port, spelling.calls, F("calls.db")), 0) << ReadFile(F("host.err"));
    stored += 25;
    EXPECT_EQ(DbRows(F("calls.db")).size(), stored);
    const std::string csv = ReadFile(canonical);
    EXPECT_EQ(csv, StoredCsv(F("calls.db")));
    EXPECT_EQ(Marks(F("calls.db")),
              std::vector<std::string>{canonical + "|" + std::to_string(stored) + "|" + std::to_string(csv.size())});
  }
  // Another file beside the database is refused, and the refusal names the
  // file that the database knows.
  WriteFile(F("other.csv"), ReadFile(canonical));
  EXPECT_EQ(RunIn(F("."), NewCalls(5, 99), "other.csv", F("calls.db")), 2);
  EXPECT_NE(ReadFile(F("host.err"))
                .find("(a calls file beside a new or another database; the calls file it knows is " + canonical + ")"),
            std::string::npos)
      << ReadFile(F("host.err"));
}

TEST_F(CallsFileMark, AMarkKeptUnderTheTextAnOlderHostWasGivenIsFoundAndRekeyed) {
  std::filesystem::create_directory(F("real"));
  std::filesystem::create_directory_symlink(F("real"), F("alias"));
  const std::string canonical = std::filesystem::canonical(F("real")).string() + "/calls.csv";
  struct Case {
    const char* name;
    std::string legacy;  // the key an older host wrote
    std::string folder;  // where this host runs
    std::string calls;   // and the name it is given
  };
  const Case cases[] = {
      {"relative-then-absolute", "./calls.csv", F("real"), canonical},
      {"absolute-then-relative", canonical, F("real"), "calls.csv"},
      {"through-the-link-then-plain", F("alias") + "/calls.csv", F("real"), "./calls.csv"},
      {"plain-then-through-the-link", "calls.csv", F("real"), F("alias") + "/calls.csv"},
      // A manual run in the file's folder, then the service, which runs in
      // another folder with the absolute path.
      {"relative-then-the-service", "./real/calls.csv", "/", canonical},
      {"plain-then-the-service", "calls.csv", "/", canonical},
  };
  int seed = 50;
  size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunIn(F("real"), NewCalls(25, ++seed), "calls.csv", F("calls.db")), 0) << ReadFile(F("host.err"));
    stored += 25;
    // What a host before this one left: the mark under the text it was given.
    ASSERT_EQ(Execute(F("calls.db"), "UPDATE calls_file_export SET file = '" + c.legacy + "'"), "");
    ASSERT_EQ(RunIn(c.folder, NewCalls(25, ++seed), c.calls, F("calls.db")), 0) << ReadFile(F("host.err"));
    stored += 25;
    // A mark under the canonical name (what hosts given the absolute path
    // wrote) is the file's as it is; another is moved to it, once.
    const std::string moved = "kalvenor-host: the mark of the calls file " + c.calls + " in the database " +
                              F("calls.db") + " stood under the name " + c.legacy + "; it stands under " + canonical +
                              " now\n";
    EXPECT_EQ(Count(ReadFile(F("host.log")), moved), c.legacy == canonical ? 0U : 1U) << ReadFile(F("host.log"));
    ASSERT_EQ(::unlink(F("host.log").c_str()), 0);
    const std::string csv = ReadFile(canonical);
    EXPECT_EQ(csv, StoredCsv(F("calls.db")));
    EXPECT_EQ(DbRows(F("calls.db")).size(), stored);
    EXPECT_EQ(Marks(F("calls.db")),
              std::vector<std::string>{canonical + "|" + std::to_string(stored) + "|" + std::to_string(csv.size())});
  }
}

// A calls file moved or copied to another folder with its database keeps
// its mark: the database's only mark names a file of the same name, and of
// the same size, in the folder they came from. Of another size it is not
// taken for that file.
TEST_F(CallsFileMark, AFileMovedWithItsDatabaseKeepsItsMark) {
  std::filesystem::create_directory(F("old"));
  std::filesystem::create_directory(F("new"));
  std::filesystem::create_directory(F("grown"));
  ASSERT_EQ(RunIn(F("old"), NewCalls(25, 70), "calls.csv", "calls.db"), 0) << ReadFile(F("host.err"));
  const std::string old_name = std::filesystem::canonical(F("old")).string() + "/calls.csv";
  for (const char* folder : {"new", "grown"}) {
    std::filesystem::copy_file(F("old/calls.db"), F(std::string(folder) + "/calls.db"));
    std::filesystem::copy_file(F("old/calls.csv"), F(std::string(folder) + "/calls.csv"));
  }

  ASSERT_EQ(RunIn(F("new"), NewCalls(25, 71), "calls.csv", "calls.db"), 0) << ReadFile(F("host.err"));
  const std::string new_name = std::filesystem::canonical(F("new")).string() + "/calls.csv";
  EXPECT_NE(ReadFile(F("host.log")).find("stood under the name " + old_name + "; it stands under " + new_name),
            std::string::npos)
      << ReadFile(F("host.log"));
  const std::string csv = ReadFile(F("new/calls.csv"));
  EXPECT_EQ(csv, StoredCsv(F("new/calls.db")));
  EXPECT_EQ(DbRows(F("new/calls.db")).size(), 50U);
  EXPECT_EQ(Marks(F("new/calls.db")), std::vector<std::string>{new_name + "|50|" + std::to_string(csv.size())});

  // A row more than the mark says: not the file the database knows.
  WriteFile(F("grown/calls.csv"), ReadFile(F("grown/calls.csv")) + "2024-01-01 00:00:00,60,1,2,0\r\n");
  EXPECT_EQ(RunIn(F("grown"), NewCalls(5, 72), "calls.csv", "calls.db"), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("the calls file it knows is " + old_name), std::string::npos)
      << ReadFile(F("host.err"));
}

}  // namespace
}  // namespace kalvenor::host
