// The upgrades of a database of an older schema version, in place, within
// the schema transaction that holds the advisory lock: from version 1
// (start as text, amounts as double precision, the key led by aoc_server)
// to version 3, and from version 3 to this one (the forms that came after).
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_

#include <functional>
#include <set>
#include <string>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// Changes the types and keys of the tables that exist (present) and were
// checked to be of version 1. *done says what was done, for the log; false
// with *problem (the transaction is then to be rolled back).
bool UpgradeFromVersion1(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                         std::string* problem);

// Adds to the tables that exist (present) the keys, indexes and CHECK
// constraints of the versions after from: a key's repeated rows are
// deleted first (the one of the lowest id kept, and counted), a row that
// breaks a constraint fails the upgrade with the constraint and the number
// of such rows. *done says what was done; false with *problem.
bool UpgradeForms(PostgresConnection& db, const std::set<std::string>& present, int from, std::string* done,
                  std::string* problem);

// Runs an upgrade's statements under its time limits: an hour for the
// statements (a stop still ends them), the start's lock time-out for each
// lock; the host's wait on an answer follows. *seconds says how long it
// took ("0.4").
bool UnderUpgradeLimits(PostgresConnection& db, const std::function<bool()>& steps, std::string* seconds);

// Why an upgrade (steps: "from version 1 to 3") failed, from the
// connection's last error: the tables are left as they were.
std::string UpgradeProblem(const PostgresConnection& db, const std::string& steps);

// A name quoted as an SQL identifier.
std::string QuotedName(PGconn* conn, const std::string& name);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_UPGRADE_H_
