// A PostgreSQL server of the tests' own, started and stopped by the one
// starter that the tests and the benchmarks share, scripts/lib/pg-server.sh
// (run as a program here): a cluster in a private folder, reached only
// through a Unix socket in that folder, stopped and removed with the
// object. As root the server runs as the system user kalvenor-pg (made by
// scripts/setup.sh), or nobody, which then owns the folder. What the tests
// add: no durability (initdb --no-sync, fsync off) and 50 connections.
#ifndef KALVENOR_TESTS_HOST_PG_SERVER_H_
#define KALVENOR_TESTS_HOST_PG_SERVER_H_

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/e2e/process.h"

namespace kalvenor::host::testing {

class PgServer {
 public:
  // The folder of the newest installed server's binaries, or empty.
  static std::string BinaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvenor-pg-bin-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "";
    ::close(fd);
    std::string folder;
    if (RunScript({"bin"}, pattern) == 0) {
      folder = kalvenor::testing::ReadWholeFile(pattern);
      while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    }
    std::remove(pattern.c_str());
    return folder;
  }

  // Makes the cluster and starts the server; false with the reason.
  bool Start(std::string* why) {
    if (!MakeFolder(why)) return false;
    if (Run({"init", dir_, "--no-sync"}) != 0) {
      *why = Said();
      return false;
    }
    if (!StartAgain()) {
      *why = Said();
      return false;
    }
    return true;
  }

  // Makes a hot standby of the running primary in a folder of its own and
  // starts it; false with the reason.
  bool StartStandbyOf(const PgServer& primary, std::string* why) {
    if (!MakeFolder(why)) return false;
    if (Run({"standby", primary.folder(), dir_}) != 0 || !StartAgain()) {
      *why = Said();
      return false;
    }
    return true;
  }
  // Promotes the standby: it takes writes once this returns true.
  bool Promote() { return Run({"promote", dir_}) == 0; }

  // Starts the stopped server (on the same socket).
  bool StartAgain() { return Run({"start", dir_, "-c fsync=off -c max_connections=50"}) == 0; }
  // Stops the server: fast ends every session at once, as a restart by an
  // operator does.
  bool Stop() { return Run({"stop", dir_, "fast"}) == 0; }

  ~PgServer() {
    if (dir_.empty()) return;
    Run({"stop", dir_, "immediate"});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A key-value connection string for the database name.
  std::string Conninfo(const std::string& database) const {
    return "host=" + dir_ + " user=postgres dbname=" + database;
  }
  const std::string& folder() const { return dir_; }

  // Runs one SQL text in the database; empty, or the server's error.
  std::string Execute(const std::string& database, const std::string& sql) const {
    PGconn* conn = PQconnectdb(Conninfo(database).c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
    } else {
      PGresult* result = PQexec(conn, sql.c_str());
      if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
        error = PQresultErrorMessage(result);
      }
      PQclear(result);
    }
    PQfinish(conn);
    return error;
  }

  // The rows of a query, each row's fields joined by "|".
  std::vector<std::string> Rows(const std::string& database, const std::string& sql) const {
    std::vector<std::string> rows;
    PGconn* conn = PQconnectdb(Conninfo(database).c_str());
    PGresult* result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
      for (int row = 0; row < PQntuples(result); ++row) {
        std::string text;
        for (int field = 0; field < PQnfields(result); ++field) {
          if (field > 0) text += '|';
          text += PQgetvalue(result, row, field);
        }
        rows.push_back(text);
      }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
  }

 private:
  // Runs the starter with args, its output into the file output; its exit
  // status, -1 when it hung.
  static int RunScript(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> words = {KALVENOR_PG_SERVER_SCRIPT};
    words.insert(words.end(), args.begin(), args.end());
    Process process("/bin/bash", words, CleanEnvironment(), output, output);
    return process.Wait(std::chrono::milliseconds(120000)).value_or(-1);
  }
  bool MakeFolder(std::string* why) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvenor-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      *why = "mkdtemp failed";
      return false;
    }
    dir_ = pattern;
    return true;
  }
  int Run(const std::vector<std::string>& args) const { return RunScript(args, Output()); }
  std::string Output() const { return dir_ + "/pg-server.out"; }
  // What the starter said about its last failure.
  std::string Said() const { return kalvenor::testing::ReadWholeFile(Output()); }

  std::string dir_;
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_PG_SERVER_H_
