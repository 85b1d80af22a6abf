// MovedFiles of host/session/callbacks.h: the files the host holds open, checked
// against their names at the start of every poll.
#include <string>

#include "host/session/callbacks.h"
#include "host/system/files.h"

namespace kalvenor::host {

std::string MovedFiles(const HostState& state) {
  std::string moved;
  const auto check = [&moved](const OutputFile& file, const char* what) {
    if (file.is_open() && !file.path().empty() && !SameFile(file.path(), file)) {
      moved += std::string(moved.empty() ? "" : ", ") + what + " " + file.path();
    }
  };
  if (!state.log_path.empty()) check(state.log->file(), "the log file");
  if (state.trace != nullptr) check(state.trace->file(), "the trace file");
  if (state.csv != nullptr) check(state.csv->file(), "the calls file");
  if (moved.empty()) return moved;
  return moved + " no longer stands under its name (deleted, moved or replaced)";
}

}  // namespace kalvenor::host
