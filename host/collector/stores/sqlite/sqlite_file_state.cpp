#include "host/collector/stores/sqlite/sqlite_file_state.h"

#include <sqlite3.h>

#include <cerrno>

namespace kalvenor::host {
namespace {

// SQLite's findings beyond these few say nothing more to the operator, who
// restores the file either way.
constexpr int kFindingsShown = 3;

// The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xff gives 11, SQLITE_CORRUPT.
bool Damage(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

}  // namespace

bool SqliteDiskFull(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) == SQLITE_FULL) return true;
  // The system's errno tells a full disk or quota from other I/O errors, which share the primary
  // code SQLITE_IOERR.
  const int system = sqlite3_system_errno(db);
  return (code & 0xff) == SQLITE_IOERR && (system == ENOSPC
#ifdef EDQUOT
                                           || system == EDQUOT
#endif
                                          );
}

bool SqliteJournalLeft(sqlite3* db) {
  const char* main = sqlite3_db_filename(db, "main");
  sqlite3_vfs* vfs = nullptr;
  if (main == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs == nullptr) {
    return false;
  }
  int exists = 0;
  // sqlite3_filename_journal accepts only a name that came from SQLite itself, such as the one
  // from sqlite3_db_filename. A failed lookup counts as no journal.
  return vfs->xAccess(vfs, sqlite3_filename_journal(main), SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists != 0;
}

bool SqliteFileSize(sqlite3* db, int64_t* size) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 bytes = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->xFileSize(file, &bytes) != SQLITE_OK) {
    return false;
  }
  *size = bytes;
  return true;
}

bool ReadSqliteMarker(sqlite3* db, int* marker, std::string* error) {
  sqlite3_stmt* query = nullptr;
  const bool ok = sqlite3_prepare_v2(db, "PRAGMA main.user_version", -1, &query, nullptr) == SQLITE_OK &&
                  sqlite3_step(query) == SQLITE_ROW;
  if (ok) {
    *marker = sqlite3_column_int(query, 0);
  } else {
    *error = sqlite3_errmsg(db);
  }
  // Finalizing comes after the value and error text are copied out; a null statement from a failed
  // prepare is a no-op.
  sqlite3_finalize(query);
  return ok;
}

bool CheckSqliteIntegrity(sqlite3* db, std::string* problems, bool* ran) {
  problems->clear();
  *ran = true;
  sqlite3_stmt* query = nullptr;
  const std::string sql = "PRAGMA main.integrity_check(" + std::to_string(kFindingsShown) + ")";
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
  bool whole = false;
  // A failed prepare skips the loop, leaving its code in rc for the test below.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(query);
    if (rc != SQLITE_ROW) break;
    const unsigned char* text = sqlite3_column_text(query, 0);
    const std::string finding = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    if (finding == "ok") {
      whole = true;
    } else {
      *problems += (problems->empty() ? "" : "; ") + finding;
    }
  }
  if (rc != SQLITE_DONE) {
    // A file that is not a database, or whose header or schema is damaged,
    // fails before the check can run: that is a finding too.
    const int code = sqlite3_extended_errcode(db);
    *ran = Damage(code);
    *problems = sqlite3_errmsg(db);
    // An error after an "ok" row still makes the result false.
    whole = false;
  }
  sqlite3_finalize(query);
  return whole && problems->empty();
}

}  // namespace kalvenor::host
