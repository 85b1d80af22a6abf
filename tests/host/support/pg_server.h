// A PostgreSQL server of the tests' own, from the system's server binaries:
// initdb and pg_ctl in a private folder, reached only through a Unix socket
// in that folder, stopped and removed with the object. The server refuses
// to run as root; as root it runs as the system user kalvenor-pg (made by
// scripts/setup.sh), or nobody, which then owns the folder.
#ifndef KALVENOR_TESTS_HOST_PG_SERVER_H_
#define KALVENOR_TESTS_HOST_PG_SERVER_H_

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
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
    std::string best;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
      const std::string bin = entry.path().string() + "/bin";
      if (::access((bin + "/initdb").c_str(), X_OK) == 0 && ::access((bin + "/pg_ctl").c_str(), X_OK) == 0 &&
          (best.empty() || std::stoi(entry.path().filename().string()) > std::stoi(best.substr(19)))) {
        best = bin;
      }
    }
    return best;
  }

  // Makes the cluster and starts the server; false with the reason.
  bool Start(std::string* why) {
    bin_ = BinaryFolder();
    if (bin_.empty()) {
      *why = "no PostgreSQL server binaries under /usr/lib/postgresql (Debian: postgresql-15)";
      return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvenor-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      *why = "mkdtemp failed";
      return false;
    }
    dir_ = pattern;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("kalvenor-pg");
      if (user == nullptr) user = ::getpwnam("nobody");
      if (user == nullptr || ::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        *why = "cannot hand the folder " + dir_ + " to an unprivileged user";
        return false;
      }
      user_ = user->pw_name;
    }
    if (Run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C",
             "--no-sync"}, "initdb.out") != 0) {
      *why = "initdb failed: " + ReadText(dir_ + "/initdb.out");
      return false;
    }
    if (!StartAgain()) {
      *why = "the server did not start: " + ReadText(dir_ + "/server.log");
      return false;
    }
    return true;
  }

  // Starts the stopped server (on the same socket).
  bool StartAgain() {
    return Run({bin_ + "/pg_ctl", "start", "-w", "-t", "60", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o",
                "-k " + dir_ + " -c listen_addresses='' -c fsync=off -c max_connections=50"},
               "pg_ctl.out") == 0;
  }
  // Stops the server: fast ends every session at once, as a restart by an
  // operator does.
  bool Stop() {
    return Run({bin_ + "/pg_ctl", "stop", "-w", "-t", "60", "-m", "fast", "-D", dir_ + "/data"}, "pg_ctl.out") == 0;
  }

  ~PgServer() {
    if (dir_.empty()) return;
    Run({bin_ + "/pg_ctl", "stop", "-w", "-t", "60", "-m", "immediate", "-D", dir_ + "/data"}, "pg_ctl.out");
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
  static std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
      std::fclose(in);
    }
    return text;
  }

  // Runs a server program, as the unprivileged user when root, in the
  // folder (which that user can enter); its exit status, -1 when it hung.
  int Run(std::vector<std::string> args, const std::string& output) const {
    std::string program = args.front();
    if (!user_.empty()) {
      args.insert(args.begin(), {"-u", user_, "--", "env", "-C", dir_});
      program = "/usr/sbin/runuser";
    } else {
      args.insert(args.begin(), {"-C", dir_});
      program = "/usr/bin/env";
    }
    const std::string out = dir_ + "/" + output;
    Process process(program, args, CleanEnvironment(), out, out);
    return process.Wait(std::chrono::milliseconds(120000)).value_or(-1);
  }

  std::string bin_;
  std::string dir_;
  std::string user_;
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_PG_SERVER_H_
