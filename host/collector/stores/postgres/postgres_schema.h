// The schema of the PostgreSQL store made ready at start, under an advisory
// lock in one transaction, so that hosts starting together do not race:
// the tables that are missing are made, and logged, in the one schema the
// session searches (a role that may not create tables uses the ones their
// owner made), a database of version 1, 2 or 3 is upgraded in place, the
// exchange's name is found or recorded, rows under an exchange's former
// keys are moved to its key; then
// the tables are checked against this version's form, the rights the host
// needs are checked, and a newer version than this host's is refused.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_

#include <set>
#include <string>
#include <vector>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// Where the host's tables are and which exchange it polls.
struct SchemaPlace {
  std::string schema;  // the one schema the session searches
  std::string url;     // the exchange's canonical URL
};

// *key comes in as the host's key (its --exchange name, else place.url) and
// goes out as the key to store under: the name the exchanges table holds
// for the URL when the host has none (postgres_exchanges.cpp). Tables that
// are missing in the schema while the host's tables are in another schema
// of the database are refused with both names. What was done (tables made,
// an upgrade, moved rows) goes to the connection's note. False with
// *problem.
bool PrepareSchema(PostgresConnection& db, const SchemaPlace& place, std::string* key,
                   const std::vector<std::string>& former_servers, std::string* problem);

// The URL's exchange in the exchanges table, in the schema transaction: a
// host without a name takes the one recorded for its URL, a host with a
// name records it, and one whose name differs from the recorded one is
// refused.
bool ResolveExchange(PostgresConnection& db, const std::string& url, std::string* key, std::string* problem);

// The upgrade from version 2: schema_version gets its key, and the rows
// stored under a canonical URL with its query are moved to the URL without
// it. *done says what was done.
bool UpgradeKeys(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                 std::string* problem);

// Rows that a host before the canonical key stored under another key are
// moved to server, in the schema transaction: a row whose call is stored
// under server already stays where it is.
bool MoveFormerKey(PostgresConnection& db, const std::string& server, const std::string& former,
                   std::string* problem);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_
