// One exchange under two keys, found before its calls are stored again: a
// host whose key held no calls at start looks its first batch up under the
// other keys, and refuses it when most of it is stored under one of them
// (another host name of the same server, a name given elsewhere). Two
// exchanges rarely share a call, so a few shared calls are no sign.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_OTHER_KEY_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_OTHER_KEY_H_

#include <cstddef>
#include <string>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// How many of a batch's first calls are looked up.
inline constexpr size_t kOtherKeySample = 100;

// Whether calls holds no row under key; false on the database's error.
bool KeyHoldsNoCalls(PostgresConnection& db, const std::string& key, bool* empty);

// arrays as BuildArrays makes them for calls of a batch. *refusal names
// both keys when half of them or more are stored under another one, else
// stays empty (so too below ten calls). False on the database's error.
bool FindOtherKey(PostgresConnection& db, const std::string& key, const std::string (&arrays)[5], size_t calls,
                  std::string* refusal);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_OTHER_KEY_H_
