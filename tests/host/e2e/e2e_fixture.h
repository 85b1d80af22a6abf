// The shared parts of the end-to-end tests: the host and the simulator as
// separate processes on 127.0.0.1, in a private folder. Every wait is
// bounded; every child is killed and reaped by the end of its test.
#ifndef KALVENOR_TESTS_HOST_E2E_FIXTURE_H_
#define KALVENOR_TESTS_HOST_E2E_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/process.h"
#include "simulator/call_generator.h"
#include "tests/host/support/temp_dir.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::host {

using kalvenor::testing::ClosedPort;
using std::chrono::milliseconds;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

inline const std::string kHost = KALVENOR_HOST_EXE;
inline const std::string kSim = KALVENOR_SIM_EXE;
inline const std::string kPassword = "Tajna-Lozinka-77";
// base64("ana:Tajna-Lozinka-77"), as it would stand in an unmasked header.
inline const std::string kPasswordBase64 = "YW5hOlRham5hLUxvemlua2EtNzc=";
inline const std::string kIndent(20, ' ');

// One AOC line of the tests' line builder: fields 3, 4, 12, 13, 22, 23 and 25
// as given, the builder's filler elsewhere.
inline std::string Line(const std::string& start, const std::string& end, const std::string& called,
                 const std::string& number, const std::string& flag, const std::string& duration,
                 const std::string& amount) {
  return kalvenor::testing::AocLine(
      {{3, start}, {4, end}, {12, called}, {13, number}, {22, flag}, {23, duration}, {25, amount}});
}

// The first column of a query's rows in the SQLite file, read only.
inline std::vector<std::string> SqliteRows(const std::string& path, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return rows;
}

// The stored calls, one text per row, ordered by number.
inline std::vector<std::string> DbRows(const std::string& path) {
  return SqliteRows(path,
                    "SELECT number || '|' || called || '|' || start || '|' || duration_s || '|' || amount "
                    "FROM calls ORDER BY number");
}

// The keys of the valid calls that the simulator generates with these
// settings (no invalid or dropped lines), each once.
inline std::set<std::string> GeneratedKeys(int calls, int seed) {
  sim::GeneratorOptions generator;
  generator.calls = calls;
  generator.seed = seed;
  generator.invalid_share = 0;
  generator.dropped_share = 0;
  std::set<std::string> keys;
  for (const sim::GeneratedLine& line : sim::GenerateCalls(generator)) {
    if (line.outcome != sim::LineOutcome::kValid) continue;
    keys.insert(line.call.number + "|" + line.call.called + "|" + line.call.start_text + "|" +
                std::to_string(line.call.duration_seconds));
  }
  return keys;
}

// Parses a calls file as RFC 4180 (quoted fields may hold commas and
// doubled quotes) and returns its records' keys in the order of the file;
// false when a record is cut or has not five fields.
inline bool ParseCsvKeys(const std::string& csv, std::vector<std::string>* keys, std::string* problem) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  size_t record = 0;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back().push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      ++i;
      if (fields.size() != 5) {
        *problem = "record " + std::to_string(record) + " has " + std::to_string(fields.size()) + " fields";
        return false;
      }
      if (record > 0) keys->push_back(fields[2] + "|" + fields[3] + "|" + fields[0] + "|" + fields[1]);
      ++record;
      fields.assign(1, std::string());
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted || fields.size() != 1 || !fields[0].empty()) {
    *problem = "the file ends in a cut record";
    return false;
  }
  return true;
}

// The options and values of defaults that more does not give (the host
// refuses an option given twice), then more.
inline std::vector<std::string> WithDefaults(const std::vector<std::string>& defaults,
                                             const std::vector<std::string>& more) {
  std::vector<std::string> args;
  for (size_t i = 0; i + 1 < defaults.size(); i += 2) {
    if (std::find(more.begin(), more.end(), defaults[i]) == more.end()) {
      args.insert(args.end(), {defaults[i], defaults[i + 1]});
    }
  }
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class HostEndToEnd : public ::testing::Test {
 protected:
  std::string F(const std::string& name) const { return dir_.File(name); }

  // Starts the simulator and returns its port, read from the URL on the
  // first line of its output; 0 when it did not come up.
  int StartSim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "0"});
    testing::StartedSim sim =
        testing::StartAocSim(kSim, args, testing::CleanEnvironment(), F("sim.out"), F("sim.err"), milliseconds(10000));
    sim_ = std::move(sim.process);
    return kalvenor::testing::PortOfUrl(sim.url);
  }

  std::unique_ptr<testing::Process> StartHost(const std::vector<std::string>& args,
                                              const std::vector<std::string>& extra_env = {}) {
    return std::make_unique<testing::Process>(kHost, args, testing::CleanEnvironment(extra_env), F("host.out"),
                                              F("host.err"));
  }

  // Runs the host to its end and returns its exit status (-1: it did not
  // end within the limit).
  int RunHost(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    auto host = StartHost(args, extra_env);
    return host->Wait(milliseconds(30000)).value_or(-1);
  }

  // The server on port, --interval 0, --tick-ms 20 and --log host.log,
  // then more.
  std::vector<std::string> HostArgs(int port, const std::vector<std::string>& more) {
    return WithDefaults({"--server", "127.0.0.1", "--port", std::to_string(port), "--interval", "0", "--tick-ms",
                         "20", "--log", F("host.log")},
                        more);
  }

  TempDir dir_;
  std::unique_ptr<testing::Process> sim_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_E2E_FIXTURE_H_
