/*
 * Tells by the text alone whether --db names a PostgreSQL database, masks passwords in such a
 * text, and checks a schema name. The functions keep no state and compare ASCII bytes directly, so
 * the locale plays no part. MaskSecrets asks IsPostgresTarget whether to look for a URI's user
 * part; its search for the keyword runs over whatever text it gets.
 */
#include "host/collector/stores/db_target.h"

namespace kalvenor::host {

bool IsPostgresTarget(std::string_view db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return true;
  size_t at = 0;
  while (at < db.size() && (db[at] == ' ' || db[at] == '\t')) ++at;
  const size_t word = at;
  while (at < db.size() && ((db[at] >= 'a' && db[at] <= 'z') || (db[at] >= 'A' && db[at] <= 'Z') || db[at] == '_')) {
    ++at;
  }
  // No letter or underscore came first, so "=x" is a file. "  host = x" passes, with word at 2 and
  // the "=" at 7.
  if (at == word) return false;
  while (at < db.size() && (db[at] == ' ' || db[at] == '\t')) ++at;
  return at < db.size() && db[at] == '=';
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string MaskSecrets(std::string_view db) {
  std::string out;
  out.reserve(db.size());
  size_t at = 0;
  // A URI's "user:password@" before the host.
  const size_t scheme = db.find("://");
  if (scheme != std::string_view::npos && IsPostgresTarget(db)) {
    const size_t authority = scheme + 3;
    const size_t end = db.find_first_of("/?", authority);
    // The last "@" before the path or query ends the user part, so a password that holds "@"
    // itself is masked whole.
    const size_t user_end = db.rfind('@', end == std::string_view::npos ? db.size() : end);
    if (user_end != std::string_view::npos && user_end >= authority) {
      const size_t colon = db.find(':', authority);
      if (colon != std::string_view::npos && colon < user_end) {
        out.append(db.substr(0, colon + 1));
        out += "****";
        // The scan goes on at the "@", so that parameters in the query are still searched.
        at = user_end;
      }
    }
  }
  constexpr std::string_view kWord = "password";
  while (at < db.size()) {
    bool word = db.size() - at >= kWord.size();
    for (size_t i = 0; word && i < kWord.size(); ++i) word = Lower(db[at + i]) == kWord[i];
    if (!word) {
      out.push_back(db[at++]);
      continue;
    }
    out.append(db.substr(at, kWord.size()));
    at += kWord.size();
    size_t equals = at;
    while (equals < db.size() && (db[equals] == ' ' || db[equals] == '\t')) ++equals;
    // Without "=" the word is plain text, as in "password.db", and stays as it is.
    if (equals >= db.size() || db[equals] != '=') continue;
    ++equals;
    while (equals < db.size() && (db[equals] == ' ' || db[equals] == '\t')) ++equals;
    out.append(db.substr(at, equals - at));
    at = equals;
    // The value is skipped, not copied; a quote that never closes runs to the end of the text.
    if (at < db.size() && db[at] == '\'') {
      // A quoted value, with \' and \\ inside.
      ++at;
      while (at < db.size() && db[at] != '\'') at += db[at] == '\\' && at + 1 < db.size() ? 2 : 1;
      if (at < db.size()) ++at;
    } else {
      while (at < db.size() && db[at] != ' ' && db[at] != '\t' && db[at] != '&' && db[at] != '\'') ++at;
    }
    out += "****";
  }
  return out;
}

std::string CheckSchemaName(std::string_view name) {
  const auto plain = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
  };
  bool fits = !name.empty() && name.size() <= 63;
  for (size_t i = 0; fits && i < name.size(); ++i) fits = plain(name[i], i == 0);
  if (fits) return std::string();
  return "--db-schema takes a plain schema name (a lower-case letter or \"_\", then lower-case letters, digits and "
         "\"_\", at most 63 bytes), not \"" + std::string(name) + "\"";
}

}  // namespace kalvenor::host
