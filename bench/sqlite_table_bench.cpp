// The calls table's forms side by side: N calls of the host's form (in time
// order, as a server sends them; numbers and called numbers at random)
// inserted with the host's statement (INSERT OR IGNORE, texts bound without
// a copy) in one transaction, into a new file per form, synchronous FULL and
// the rollback journal as the host opens it. Prints each form's median time,
// rate and file size.
//
// Usage: kalvenor-sqlite-table-bench [--rows N] [--cache KIB] [--rounds R] [--dir DIR]
//   --cache   the page cache in KiB (default 2048, the host's)
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// One call to insert. Insert binds the texts by pointer, so the rows must stay alive and unchanged
// while a statement uses them.
struct Row {
  std::string start;
  int64_t duration;
  std::string number;
  std::string called;
  double amount;
};

// One table layout to time. The create text may hold several statements, since Exec runs the whole
// string.
struct Form {
  const char* name;
  const char* create;
  bool seq;  // the statement gives seq itself (a table without a rowid)
};

// The columns every form shares.
#define KALVENOR_CALL_COLUMNS                                                                              \
  " start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT NULL, amount " \
  "REAL"

// The forms differ in what orders the table and in which further index must be kept. With a rowid,
// the key over the text columns is a separate index beside the table; WITHOUT ROWID stores the
// rows in the key's own tree. Where seq is the INTEGER PRIMARY KEY it is the rowid itself, so
// SQLite fills it in when the INSERT omits it.
const Form kForms[] = {
    {"version 1: rowid, key (number, called, start, duration_s)",
     "CREATE TABLE calls (" KALVENOR_CALL_COLUMNS ", PRIMARY KEY (number, called, start, duration_s))", false},
    {"WITHOUT ROWID, key (number, called, start, duration_s)",
     "CREATE TABLE calls (" KALVENOR_CALL_COLUMNS ", PRIMARY KEY (number, called, start, duration_s)) WITHOUT ROWID",
     false},
    {"rowid, key (start, duration_s, number, called)",
     "CREATE TABLE calls (" KALVENOR_CALL_COLUMNS ", UNIQUE (start, duration_s, number, called))", false},
    {"version 2: seq INTEGER PRIMARY KEY, key (start, duration_s, number, called)",
     "CREATE TABLE calls (seq INTEGER PRIMARY KEY," KALVENOR_CALL_COLUMNS
     ", UNIQUE (start, duration_s, number, called))",
     false},
    {"WITHOUT ROWID, key (start, duration_s, number, called), no order kept",
     "CREATE TABLE calls (" KALVENOR_CALL_COLUMNS ", PRIMARY KEY (start, duration_s, number, called)) WITHOUT ROWID",
     false},
    {"WITHOUT ROWID, key (start, ...), seq column with its index",
     "CREATE TABLE calls (" KALVENOR_CALL_COLUMNS
     ", seq INTEGER NOT NULL, PRIMARY KEY (start, duration_s, number, called)) WITHOUT ROWID;"
     "CREATE UNIQUE INDEX calls_seq ON calls (seq)",
     true},
};

std::string Digits(std::mt19937_64& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + random() % 10));
  return text;
}

std::vector<Row> MakeRows(size_t count) {
  // A fixed seed, so runs with the same count insert the same rows.
  std::mt19937_64 random(30);
  std::vector<Row> rows;
  rows.reserve(count);
  std::time_t start = 1766390400;  // 2025-12-22 08:00:00 UTC
  for (size_t i = 0; i < count; ++i) {
    // Moves on by 0 to 599 seconds, so starts never go back, but neighbours may share one.
    start += static_cast<std::time_t>(random() % 600);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&start));
    // A braced list is evaluated left to right, which fixes the order of the draws: a duration of
    // 1 to 3600, a number of seven digits, a called number of ten, an amount of 0.00 to 99.99.
    rows.push_back({stamp, static_cast<int64_t>(1 + random() % 3600), "1" + Digits(random, 6),
                    "0" + Digits(random, 9), static_cast<double>(random() % 10000) / 100.0});
  }
  return rows;
}

// SQLite allocates the message, so it is freed here; sqlite3_free accepts null.
bool Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite-table-bench: %s: %s\n", sql.c_str(), message != nullptr ? message : "?");
  sqlite3_free(message);
  return false;
}

// Seconds for the form, or a negative number on failure.
double Insert(const Form& form, const std::vector<Row>& rows, const std::string& path, long cache_kib,
              int64_t* file_bytes) {
  ::unlink(path.c_str());
  ::unlink((path + "-journal").c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite-table-bench: cannot open %s\n", path.c_str());
    sqlite3_close(db);
    return -1;
  }
  std::string insert = "INSERT OR IGNORE INTO calls (start, duration_s, number, called, amount";
  insert += form.seq ? ", seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6)" : ") VALUES (?1, ?2, ?3, ?4, ?5)";
  sqlite3_stmt* statement = nullptr;
  // A negative cache_size is in KiB rather than pages. The chain stops at the first failure, and
  // its order matters: the INSERT can be prepared only once the table exists.
  bool ok = Exec(db, "PRAGMA cache_size = -" + std::to_string(cache_kib)) && Exec(db, "PRAGMA synchronous = FULL") &&
            Exec(db, form.create) && sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK;
  // The clock covers the transaction from BEGIN through COMMIT; opening, creating and preparing
  // stay outside.
  const auto begin = std::chrono::steady_clock::now();
  ok = ok && Exec(db, "BEGIN");
  int64_t seq = 0;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    const Row& row = rows[i];
    // SQLITE_STATIC promises that the text outlives its use, so SQLite makes no copy; rows holds
    // it throughout.
    sqlite3_bind_text(statement, 1, row.start.data(), static_cast<int>(row.start.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, row.duration);
    sqlite3_bind_text(statement, 3, row.number.data(), static_cast<int>(row.number.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 4, row.called.data(), static_cast<int>(row.called.size()), SQLITE_STATIC);
    sqlite3_bind_double(statement, 5, row.amount);
    // Counts from 1 and advances even for a row that OR IGNORE drops.
    if (form.seq) sqlite3_bind_int64(statement, 6, ++seq);
    // An ignored duplicate also ends in SQLITE_DONE, so it does not stop the loop.
    ok = sqlite3_step(statement) == SQLITE_DONE;
    // Without the reset, the next row's values could not be bound.
    sqlite3_reset(statement);
  }
  // Under synchronous FULL the commit waits for the disk, so its cost belongs in the measured
  // time.
  ok = ok && Exec(db, "COMMIT");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // The statement goes first, as sqlite3_close refuses while one is open. After a failure, closing
  // rolls back an unfinished transaction.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  struct stat info {};
  *file_bytes = ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  ::unlink(path.c_str());
  return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 1000000;
  long cache_kib = 2048;
  int rounds = 3;
  std::string dir = "/tmp";
  // Reads options and values in pairs. A trailing option without a value is left for the parity
  // check below, and a numeric option whose text is no number becomes 0, which the same check
  // rejects.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rows") {
      count = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (option == "--cache") {
      cache_kib = std::strtol(argv[i + 1], nullptr, 10);
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else if (option == "--dir") {
      dir = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: kalvenor-sqlite-table-bench [--rows N] [--cache KIB] [--rounds R] [--dir DIR]\n");
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0 || count == 0 || rounds <= 0 || cache_kib <= 0) {
    std::fprintf(stderr, "usage: kalvenor-sqlite-table-bench [--rows N] [--cache KIB] [--rounds R] [--dir DIR]\n");
    return 2;
  }
  // As the host runs SQLite: without its count of memory.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const std::vector<Row> rows = MakeRows(count);
  // The process id keeps runs at the same time from sharing a file.
  const std::string path = dir + "/kalvenor-sqlite-table-bench-" + std::to_string(::getpid()) + ".db";
  std::printf("%zu calls in time order, one transaction, page cache %ld KiB, %d rounds interleaved\n", count,
              cache_kib, rounds);
  std::map<const Form*, std::vector<double>> times;
  std::map<const Form*, int64_t> sizes;
  // Each round runs every form once, so a slow spell on the machine spreads over the forms rather
  // than hitting one.
  for (int round = 0; round < rounds; ++round) {
    for (const Form& form : kForms) {
      int64_t bytes = 0;
      const double seconds = Insert(form, rows, path, cache_kib, &bytes);
      if (seconds < 0) return 1;
      times[&form].push_back(seconds);
      sizes[&form] = bytes;
    }
  }
  std::printf("%-76s %9s %12s %9s\n", "form", "median s", "calls/s", "file MB");
  for (const Form& form : kForms) {
    std::vector<double>& t = times[&form];
    std::sort(t.begin(), t.end());
    // With three rounds this takes t[1]; with four, the mean of t[1] and t[2].
    const double median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    std::printf("%-76s %9.2f %12.0f %9.1f\n", form.name, median, static_cast<double>(count) / median,
                static_cast<double>(sizes[&form]) / 1e6);
  }
  return 0;
}
