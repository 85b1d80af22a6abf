// What --db names: a SQLite file, or a PostgreSQL database given as a libpq
// connection URI ("postgresql://..." or "postgres://...") or key-value
// string ("host=/run/postgresql dbname=calls"). A text is a key-value
// string when it begins with a word of letters and underscores followed by
// "=" (blanks allowed before it); a SQLite file whose name looks like that
// is given with a folder in front, e.g. "./dbname=x".
#ifndef KALVENOR_HOST_DB_TARGET_H_
#define KALVENOR_HOST_DB_TARGET_H_

#include <string>
#include <string_view>

namespace kalvenor::host {

bool IsPostgresTarget(std::string_view db);

// The text with every secret it may hold masked as "****", for the log and
// messages: the value of any keyword or URI parameter whose name ends in
// "password" (sslpassword, a password inside a nested string), and the
// password of a URI's user information. Other texts come back unchanged.
std::string MaskSecrets(std::string_view db);

// Empty when name may name the PostgreSQL schema of the host's tables (a
// plain name: a lower-case letter or "_", then lower-case letters, digits
// and "_", at most 63 bytes, so that it needs no quoting anywhere); else
// why not.
std::string CheckSchemaName(std::string_view name);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_DB_TARGET_H_
