// Runs SQL in a SQLite file for a test: empty, or SQLite's error.
#ifndef KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_
#define KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_

#include <sqlite3.h>

#include <string>

inline std::string SqliteExecute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string error = rc == SQLITE_OK ? "" : (message != nullptr ? message : "error");
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

#endif  // KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_
