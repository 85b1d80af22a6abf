/*
 * Takes a text for a PostgreSQL target when it starts with a URL scheme or with a word and an
 * equals sign: "host = db" passes, "calls.db" does not.
 */
#include "host/db_target.h"

namespace kalvenor::host {

bool IsPostgresTarget(std::string_view db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return true;
  size_t at = 0;
  while (at < db.size() && (db[at] == ' ' || db[at] == '\t')) ++at;
  const size_t word = at;
  while (at < db.size() && ((db[at] >= 'a' && db[at] <= 'z') || (db[at] >= 'A' && db[at] <= 'Z') || db[at] == '_')) {
    ++at;
  }
  if (at == word) return false;
  while (at < db.size() && (db[at] == ' ' || db[at] == '\t')) ++at;
  return at < db.size() && db[at] == '=';
}

}  // namespace kalvenor::host
