// Runs SQL in a SQLite file for a test: empty, or SQLite's error; and the
// first column of a query's rows.
#ifndef KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_
#define KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_

#include <sqlite3.h>

#include <string>
#include <vector>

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

// The first column of every row, as text ("NULL" for a null); *error, when
// given, is empty or SQLite's message when the query could not run to its end.
inline std::vector<std::string> SqliteTexts(const std::string& path, const std::string& sql,
                                            std::string* error = nullptr) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(query);
    if (rc != SQLITE_ROW) break;
    const unsigned char* text = sqlite3_column_text(query, 0);
    rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
  }
  if (error != nullptr) *error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

#endif  // KALVENOR_TESTS_HOST_SQLITE_EXECUTE_H_
