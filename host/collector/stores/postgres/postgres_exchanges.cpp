#include "host/collector/stores/postgres/postgres_schema.h"

namespace kalvenor::host {
namespace {

constexpr char kNameOf[] = "SELECT name FROM exchanges WHERE url = $1";
constexpr char kRecord[] = "INSERT INTO exchanges (url, name) VALUES ($1, $2)";

}  // namespace

// A host without a name follows the name another host set for the URL
// rather than being refused: the name was given for this very URL, so its
// calls are that exchange's, and the host keeps collecting without a
// person's step. A host with another name than the recorded one is
// refused: which of the two is right only a person knows.
bool ResolveExchange(PostgresConnection& db, const std::string& url, std::string* key, std::string* problem) {
  const char* const values[] = {url.c_str(), key->c_str()};
  PGresult* result = db.Query(kNameOf, 1, values);
  if (result == nullptr) {
    *problem = db.last_error();
    return false;
  }
  const std::string recorded = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
  PQclear(result);
  const bool named = *key != url;
  if (!recorded.empty()) {
    if (recorded == *key) return true;
    if (named) {
      *problem = "the exchange at " + url + " is named \"" + recorded + "\" in the database, and its calls are stored "
                 "under that key, not under \"" + *key + "\": give --exchange \"" + recorded + "\"";
      return false;
    }
    db.AddNote("the URL " + url + " belongs to the exchange \"" + recorded +
               "\" in the database (a host named it): its calls are stored under \"" + recorded + "\", not under \"" +
               url + "\"");
    *key = recorded;
    return true;
  }
  if (!named) return true;
  result = db.Query(kRecord, 2, values);
  if (result == nullptr) {
    *problem = "cannot record the exchange \"" + *key + "\" for " + url + ": " + db.last_error() +
               "; run this host's first start with the tables' owner, or grant INSERT on exchanges";
    return false;
  }
  PQclear(result);
  db.AddNote("recorded the exchange \"" + *key + "\" for " + url);
  return true;
}

}  // namespace kalvenor::host
