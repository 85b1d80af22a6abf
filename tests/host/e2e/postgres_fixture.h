// The fixtures of the tests of kalvenor-host with a PostgreSQL database: a
// server the test starts itself with an empty database "calls", a store's
// outcomes as texts, and simulators and hosts of a test's own.
#ifndef KALVENOR_TESTS_HOST_E2E_POSTGRES_FIXTURE_H_
#define KALVENOR_TESTS_HOST_E2E_POSTGRES_FIXTURE_H_

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/collector/stores/postgres/call_store_postgres.h"
#include "tests/host/e2e/e2e_fixture.h"
#include "tests/host/support/pg_server.h"
#include "tests/host/support/store_outcomes.h"

namespace kalvenor::host {

using testing::PgServer;

class WithPostgres : public HostEndToEnd {
 protected:
  void SetUp() override {
    std::string why;
    if (PgServer::BinaryFolder().empty()) GTEST_SKIP() << "no PostgreSQL server binaries: install postgresql-15";
    ASSERT_TRUE(pg_.Start(&why)) << why;
    ASSERT_EQ(pg_.Execute("postgres", "CREATE DATABASE calls"), "");
  }

  std::string Db() const { return pg_.Conninfo("calls"); }

  // Each stored call's key per AOC server, and the number of rows.
  std::set<std::string> StoredKeys(const std::string& server) const {
    const std::vector<std::string> rows =
        pg_.Rows("calls", "SELECT number, called, start, duration_s FROM calls WHERE aoc_server = '" + server + "'");
    return std::set<std::string>(rows.begin(), rows.end());
  }
  size_t StoredRows() const { return std::stoul(pg_.Rows("calls", "SELECT count(*) FROM calls").at(0)); }

  PgServer pg_;
};

inline CallRow Call(const std::string& number, double amount) {
  CallRow call;
  call.start = "2024-02-29 13:45:30";
  call.duration_seconds = 307;
  call.number = number;
  call.called = "01\xC5\xA1";
  call.amount = amount;
  return call;
}

// What became of each call of a batch: "new", "stored", or "conflict A"
// with the amount held; "failed: CAUSE" when the batch failed.
inline std::vector<std::string> Outcomes(CallStore& store, const std::vector<CallRow>& calls) {
  std::vector<StoreOutcome> outcomes;
  if (!store.StoreBatch(calls, &outcomes)) return {"failed: " + store.LastError()};
  return testing::OutcomeTexts(outcomes);
}

using Texts = std::vector<std::string>;

// A person's report (application billing-report) that read calls and left
// its transaction open, holding the table against an upgrade until Commit.
class OpenReport {
 public:
  explicit OpenReport(const std::string& conninfo)
      : conn_(PQconnectdb((conninfo + " application_name=billing-report").c_str())) {
    PGresult* read = PQstatus(conn_) == CONNECTION_OK ? PQexec(conn_, "BEGIN; SELECT count(*) FROM calls") : nullptr;
    if (PQresultStatus(read) != PGRES_TUPLES_OK) error_ = PQerrorMessage(conn_);
    PQclear(read);
  }
  ~OpenReport() { PQfinish(conn_); }
  OpenReport(const OpenReport&) = delete;
  OpenReport& operator=(const OpenReport&) = delete;

  // Empty once the transaction is open, else why not.
  const std::string& error() const { return error_; }
  int pid() const { return PQbackendPID(conn_); }
  bool Commit() {
    PGresult* done = PQexec(conn_, "COMMIT");
    const bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
    PQclear(done);
    return ok;
  }

 private:
  PGconn* conn_;
  std::string error_;
};

class HostPostgres : public WithPostgres {
 protected:
  // A simulator of valid lines with its own output files; its port, or 0.
  int StartSimNamed(const std::string& name, int calls, int seed, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--port", "0", "--calls", std::to_string(calls), "--seed", std::to_string(seed),
                                     "--invalid-share", "0", "--dropped-share", "0"};
    args.insert(args.end(), more.begin(), more.end());
    sims_.push_back(std::make_unique<testing::Process>(kSim, args, testing::CleanEnvironment(), F(name + ".out"),
                                                       F(name + ".err")));
    if (!testing::WaitForText(F(name + ".out"), "\n", milliseconds(10000))) return 0;
    const std::string out = ReadFile(F(name + ".out"));
    return std::atoi(out.c_str() + out.find(':', out.find("://") + 3) + 1);
  }

  std::unique_ptr<testing::Process> StartNamedHost(const std::string& name, int port,
                                                   const std::vector<std::string>& more) {
    const std::vector<std::string> args =
        WithDefaults({"--server", "127.0.0.1", "--port", std::to_string(port), "--interval", "0", "--tick-ms", "20",
                      "--log", F(name + ".log"), "--db", Db()},
                     more);
    return std::make_unique<testing::Process>(kHost, args, testing::CleanEnvironment(), F(name + ".out"),
                                              F(name + ".err"));
  }

  static std::string Server(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

  std::vector<std::unique_ptr<testing::Process>> sims_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_E2E_POSTGRES_FIXTURE_H_
