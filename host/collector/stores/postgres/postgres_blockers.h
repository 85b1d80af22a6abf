// Who holds the locks that the host's start waited for: the sessions with
// a lock granted on one of the host's tables or on the schema's advisory
// lock, as one line for the log. The sessions' query texts are left out,
// since they may hold numbers and names of callers.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BLOCKERS_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BLOCKERS_H_

#include <string>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// "held by process 123 (user u, application a, idle in transaction since
// ..., holding calls (AccessShareLock))", several joined by "; "; empty
// when none is found or the query fails. writes_only: only the locks that
// keep rows from being written (SHARE and stronger). The connection's
// last error stays as it was.
std::string LockHolders(PostgresConnection& db, bool writes_only);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BLOCKERS_H_
