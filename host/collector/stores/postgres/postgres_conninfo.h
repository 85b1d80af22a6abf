// The connection string as the PostgreSQL store takes it: refused when it
// holds a secret, read by libpq itself so that every form libpq accepts is
// checked, and given the host's defaults (which the string overrides) and
// the client encoding (which it does not).
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNINFO_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNINFO_H_

#include <string>
#include <utility>
#include <vector>

namespace kalvenor::host {

// Why the connection string is refused, or empty: a password, an SSL key's
// password, or either of them in a connection string given as the
// database's name; or a string that libpq cannot read.
std::string FindSecret(const std::string& conninfo);

// The keywords and values to connect with, in order: the defaults, the
// string itself (as dbname, which libpq expands), then the client encoding.
std::vector<std::pair<std::string, std::string>> ConnectionParameters(const std::string& conninfo);

// Whether a failed connection may heal by itself: the server could not be
// reached, is starting or stopping, or is full. A refused login, a missing
// database or role, or a bad setting needs a person.
bool Unreachable(const std::string& why);

// libpq's message as one line for the log: without the closing line feed,
// line feeds and tabs as blanks.
std::string OneLine(const char* message);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_CONNINFO_H_
