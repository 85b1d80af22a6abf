// kalvenor-host refusing what a person must fix, with the set-up status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "tests/host/e2e/served_body.h"
#include "tests/host/e2e/process.h"
#include "simulator/call_generator.h"
#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

TEST_F(HostEndToEnd, SetUpErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  const Case cases[] = {
      {{"--server", "127.0.0.1", "--module", F("absent/Kalvenor.so")}, "cannot load the module"},
      {{"--server", "127.0.0.1", "--password-file", F("absent.pw")}, "cannot read the password file"},
      {{"--server", "127.0.0.1", "--password-file", dir_.File("")}, "cannot read the password file"},
      {{"--server", "127.0.0.1", "--bogus"}, "unknown option --bogus"},
      {{"--server", "127.0.0.1", "--port", "http"}, "--port needs a whole number"},
      {{"--port", "80"}, "--server is required"},
      {{"--server", "127.0.0.1", "--db", F("absent/calls.db")}, "cannot open the database"},
      // Named once: the lock's own message names the database.
      {{"--server", "127.0.0.1", "--db", F("folder.db")},
       "kalvenor-host: cannot open the database " + F("folder.db") + ": it is a directory, not a regular file\n"},
      {{"--server", "127.0.0.1", "--trace", F("absent/trace.bin")}, "cannot open the trace file"},
      {{"--server", "127.0.0.1", "--trace", F("link.bin")}, "cannot open the trace file " + F("link.bin") +
                                                               ": it is a symbolic link, not followed"},
      {{"--server", "ftp://127.0.0.1"}, "--server: the scheme ftp:// is not served"},
      {{"--server", "http://ana:secret@127.0.0.1/"}, "a user name or password in the URL is not accepted"},
      {{"--server", "http://127.0.0.1:8080/", "--port", "80"}, "--server names port 8080 but --port 80"},
      {{"--server", "127.0.0.1", "--tick-ms", "0"}, "--tick-ms needs a whole number from 10 to 60000"},
  };
  WriteFile(F("target.txt"), "kept");
  ASSERT_EQ(::mkdir(F("folder.db").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(F("target.txt").c_str(), F("link.bin").c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(RunHost(c.args), 2) << c.message_part;
    EXPECT_NE(ReadFile(F("host.err")).find(c.message_part), std::string::npos)
        << c.message_part << " in: " << ReadFile(F("host.err"));
  }
  EXPECT_EQ(ReadFile(F("target.txt")), "kept") << "the trace followed a link";
  EXPECT_EQ(RunHost({"--version"}), 0);
  EXPECT_EQ(ReadFile(F("host.out")).rfind("kalvenor-host ", 0), 0U) << ReadFile(F("host.out"));
  EXPECT_EQ(RunHost({"--help"}), 0);
  EXPECT_NE(ReadFile(F("host.out")).find("--password-file FILE"), std::string::npos) << ReadFile(F("host.out"));
}

TEST_F(HostEndToEnd, ASqliteFileThatIsNotTheHostsIsRefusedWithTheSetUpStatus) {
  struct Case {
    std::string file;
    std::string sql;
    std::string message_part;
  };
  const Case cases[] = {
      {"nokey.db",
       "CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL)",
       "the table calls is not the one kalvenor-host makes: it has no unique key on (called,duration_s,number,start)"},
      {"invoices.db", "CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL)",
       "the file holds tables of another program (invoices) and no calls table"},
      {"newer.db", "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (3)",
       "the database is of schema version 3, written by a newer kalvenor-host; this one knows version 2"},
  };
  const ClosedPort closed;
  for (const Case& c : cases) {
    ASSERT_EQ(SqliteExecute(F(c.file), c.sql), "") << c.file;
    EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", F(c.file)})), 2) << c.file;
    EXPECT_NE(ReadFile(F("host.err")).find("cannot use the database " + F(c.file) + ": " + c.message_part),
              std::string::npos)
        << c.file << ": " << ReadFile(F("host.err"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(F(c.file).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), 1) << c.file << ": the host added to a file that is not its own";
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
}

#if !KALVENOR_WITH_POSTGRES
// A host built without libpq (as for Windows) says so for a connection
// string and does not take it for a SQLite file name.
TEST_F(HostEndToEnd, WithoutPostgresAConnectionStringIsRefusedWithTheSetUpStatus) {
  const ClosedPort closed;
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", "host=" + F("pg") + " dbname=calls"})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("built without PostgreSQL"), std::string::npos) << ReadFile(F("host.err"));
  EXPECT_FALSE(std::filesystem::exists(F("host=" + F("pg") + " dbname=calls")));
}
#endif

}  // namespace
}  // namespace kalvenor::host
