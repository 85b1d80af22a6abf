// Where the spool is when --spool is not given. Beside a SQLite file:
// DB.spool. A PostgreSQL database has no file of the host's, and many hosts
// share it, so the spool is named after the exchange, kalvenor-EXCHANGE.spool
// (the key's bytes other than letters, digits, '.' and '-' as '_'), in the
// state folder systemd gives the service ($STATE_DIRECTORY, its first
// folder); without one the host's own log file names it (LOG.spool), and
// without that it is in the current folder.
#ifndef KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_
#define KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_

#include <string>

namespace kalvenor::host {

// state_directory is the value of STATE_DIRECTORY, or null; log the --log
// file, or empty.
std::string DefaultSpoolPath(const std::string& db, const std::string& exchange, const char* state_directory,
                             const std::string& log);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_
