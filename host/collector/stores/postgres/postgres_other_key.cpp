#include "host/collector/stores/postgres/postgres_other_key.h"

#include <cstdlib>

namespace kalvenor::host {
namespace {

constexpr char kEmpty[] = "SELECT NOT EXISTS (SELECT 1 FROM calls WHERE aoc_server = $1)";
// Through the key's index, which leads with number and start.
constexpr char kOtherKey[] =
    "SELECT c.aoc_server, count(*) FROM unnest($1::timestamp[], $2::bigint[], $3::text[], $4::text[])"
    " AS b (start, duration_s, number, called) JOIN calls AS c ON c.number = b.number AND c.start = b.start"
    " AND c.called = b.called AND c.duration_s = b.duration_s WHERE c.aoc_server <> $5"
    " GROUP BY c.aoc_server ORDER BY 2 DESC, 1 LIMIT 1";

// Fewer shared calls than this are taken for chance.
constexpr size_t kFewest = 10;

}  // namespace

bool KeyHoldsNoCalls(PostgresConnection& db, const std::string& key, bool* empty) {
  const char* const values[] = {key.c_str()};
  std::string answer;
  if (!db.Value(kEmpty, 1, values, &answer)) return false;
  *empty = answer == "t";
  return true;
}

bool FindOtherKey(PostgresConnection& db, const std::string& key, const std::string (&arrays)[5], size_t calls,
                  std::string* refusal) {
  refusal->clear();
  const char* const values[] = {arrays[0].c_str(), arrays[1].c_str(), arrays[2].c_str(), arrays[3].c_str(),
                                key.c_str()};
  // Sent and awaited as the batch is, within the same limits.
  PGresult* result = db.Await(db.get() != nullptr &&
                              PQsendQueryParams(db.get(), kOtherKey, 5, nullptr, values, nullptr, nullptr, 0) == 1);
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    db.Fail(result);
    PQclear(result);
    return false;
  }
  if (PQntuples(result) == 1) {
    const std::string other = PQgetvalue(result, 0, 0);
    const size_t held = std::strtoull(PQgetvalue(result, 0, 1), nullptr, 10);
    if (held >= kFewest && held * 2 >= calls) {
      // A name may not hold "://": a URL's host is given a name with the other.
      const std::string fix = other.find("://") == std::string::npos
                                  ? "give --exchange \"" + other + "\""
                                  : "give this host and the one that polls " + other + " one --exchange name";
      *refusal = std::to_string(held) + " of " + std::to_string(calls) +
                 " calls of the batch are stored already under the key \"" + other + "\", and this host's key \"" +
                 key + "\" holds none: one exchange under two keys, so nothing is stored; " + fix;
    }
  }
  PQclear(result);
  return true;
}

}  // namespace kalvenor::host
