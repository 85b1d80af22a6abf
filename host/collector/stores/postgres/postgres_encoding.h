// The database's encoding, checked at start: the host speaks UTF-8 to the
// server, which converts the calls to the database's encoding; one that
// cannot hold every character of code page 1250 (LATIN2 has no € or „)
// would refuse such a call at every delivery.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_ENCODING_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_ENCODING_H_

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// True for a database in UTF8 or WIN1250, or in SQL_ASCII (which keeps the
// bytes as sent); else false with last_error() naming the encoding and
// those that serve.
bool EncodingHoldsCodePage1250(PostgresConnection& db);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_ENCODING_H_
