// Where the spool is when --spool is not given: beside a SQLite file
// (DB.spool), and for a PostgreSQL database, which has no file of the
// host's, kalvenor.spool in the state folder systemd gives the service
// ($STATE_DIRECTORY, its first folder), else in the current folder.
#ifndef KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_
#define KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_

#include <string>

namespace kalvenor::host {

// state_directory is the value of STATE_DIRECTORY, or null.
std::string DefaultSpoolPath(const std::string& db, const char* state_directory);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_SPOOL_SPOOL_PATH_H_
