/*
 * Picks a default path for the spool: beside the database when that is not a PostgreSQL target,
 * else in the first state directory, else beside the log, else as a bare file name in the working
 * directory.
 */
#include "host/collector/stores/spool/spool_path.h"

#include <cstdio>
#include <string_view>

#include "host/collector/stores/db_target.h"
#include "host/collector/stores/spool/spool_record.h"

namespace kalvenor::host {
namespace {

// The longest part of the name taken from the exchange; a longer key is
// cut and told apart by its checksum.
constexpr size_t kMaxNamePart = 80;

std::string ExchangeFileName(const std::string& exchange) {
  std::string name;
  for (const char c : exchange.substr(0, kMaxNamePart)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-';
    name.push_back(kept ? c : '_');
  }
  // A key of 100 characters gives its first 80, a dash and 8 hex digits computed over all 100.
  if (exchange.size() > kMaxNamePart) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "-%08x", static_cast<unsigned>(Crc32(exchange)));
    name += crc;
  }
  return "kalvenor-" + name + ".spool";
}

}  // namespace

std::string DefaultSpoolPath(const std::string& db, const std::string& exchange, const char* state_directory,
                             const std::string& log) {
  if (!IsPostgresTarget(db)) return db + ".spool";
  const std::string_view folders = state_directory != nullptr ? state_directory : "";
  // From "/a:/b" this takes "/a"; without a colon it takes the whole text.
  const std::string_view first = folders.substr(0, folders.find(':'));
  if (!first.empty()) return std::string(first) + (first.back() == '/' ? "" : "/") + ExchangeFileName(exchange);
  if (!log.empty()) return log + ".spool";
  return ExchangeFileName(exchange);
}

}  // namespace kalvenor::host
