// The upgrade of a database in the schema of version 1 (start as text,
// amounts as double precision, the key led by aoc_server) to this version,
// in place, within the schema transaction that holds the advisory lock.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_

#include <set>
#include <string>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// Changes the types and keys of the tables that exist (present) and were
// checked to be of version 1. *done says what was done, for the log; false
// with *problem (the transaction is then to be rolled back).
bool UpgradeFromVersion1(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                         std::string* problem);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_
