#include "host/collector/stores/spool/spool_path.h"

#include <string_view>

#include "host/collector/stores/db_target.h"

namespace kalvenor::host {

std::string DefaultSpoolPath(const std::string& db, const char* state_directory) {
  if (!IsPostgresTarget(db)) return db + ".spool";
  const std::string_view folders = state_directory != nullptr ? state_directory : "";
  const std::string_view first = folders.substr(0, folders.find(':'));
  if (first.empty()) return "kalvenor.spool";
  return std::string(first) + (first.back() == '/' ? "" : "/") + "kalvenor.spool";
}

}  // namespace kalvenor::host
