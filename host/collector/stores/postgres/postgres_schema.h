// The schema of the PostgreSQL store made ready at start, under an advisory
// lock in one transaction, so that hosts starting together do not race:
// the tables that are missing are made (a role that may not create tables
// uses the ones their owner made), a database of version 1 is upgraded in
// place, rows under an exchange's former keys are moved to its key; then
// the tables are checked against this version's form, the rights the host
// needs are checked, and a newer version than this host's is refused.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_

#include <string>
#include <vector>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// What was done (an upgrade, moved rows) goes to the connection's note.
// False with *problem.
bool PrepareSchema(PostgresConnection& db, const std::string& server, const std::vector<std::string>& former_servers,
                   std::string* problem);

// Rows that a host before the canonical key stored under another key are
// moved to server, in the schema transaction: a row whose call is stored
// under server already stays where it is.
bool MoveFormerKey(PostgresConnection& db, const std::string& server, const std::string& former,
                   std::string* problem);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_SCHEMA_H_
