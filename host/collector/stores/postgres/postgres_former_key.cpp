#include <charconv>
#include <cstring>

#include "host/collector/stores/postgres/postgres_schema.h"

namespace kalvenor::host {
namespace {

constexpr char kFormerRows[] = "SELECT EXISTS (SELECT 1 FROM calls WHERE aoc_server = $1)";
constexpr char kMoveCalls[] =
    "UPDATE calls AS c SET aoc_server = $1 WHERE c.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM calls AS n"
    " WHERE n.number = c.number AND n.start = c.start AND n.called = c.called AND n.duration_s = c.duration_s"
    " AND n.aoc_server = $1)";
constexpr char kMoveMarks[] =
    "UPDATE calls_file_export AS e SET aoc_server = $1 WHERE e.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM"
    " calls_file_export AS n WHERE n.aoc_server = $1 AND n.file = e.file)";
constexpr char kMoveConflicts[] = "UPDATE call_conflicts SET aoc_server = $1 WHERE aoc_server = $2";

}  // namespace

bool MoveFormerKey(PostgresConnection& db, const std::string& server, const std::string& former,
                   std::string* problem) {
  const char* const keys[] = {server.c_str(), former.c_str()};
  std::string present;
  if (!db.Value(kFormerRows, 1, keys + 1, &present)) {
    *problem = db.last_error();
    return false;
  }
  if (present != "t") return true;
  int64_t moved[3] = {0, 0, 0};
  const char* const moves[] = {kMoveCalls, kMoveMarks, kMoveConflicts};
  for (int i = 0; i < 3; ++i) {
    PGresult* result = db.Query(moves[i], 2, keys);
    if (result == nullptr) {
      *problem = "the calls of this exchange are stored under the former key \"" + former +
                 "\" and cannot be moved to \"" + server + "\": " + db.last_error() +
                 "; run the host once with the tables' owner, or give --exchange \"" + former + "\"";
      return false;
    }
    const char* count = PQcmdTuples(result);
    std::from_chars(count, count + std::strlen(count), moved[i]);
    PQclear(result);
  }
  db.AddNote("moved " + std::to_string(moved[0]) + " calls, " + std::to_string(moved[1]) + " calls file marks and " +
             std::to_string(moved[2]) + " conflicts from the former key \"" + former + "\" to \"" + server + "\"");
  return true;
}

}  // namespace kalvenor::host
