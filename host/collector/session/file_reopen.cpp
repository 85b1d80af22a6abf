#include "host/collector/session/file_reopen.h"

namespace kalvenor::host {

void ReopenFiles(HostState* state, const std::string& why) {
  std::string reopened;
  std::string error;
  std::string note;
  const auto reopen = [&](bool ok, const std::string& what, const std::string& path) {
    if (ok) {
      reopened += (reopened.empty() ? "" : ", ") + what + " " + path;
    } else {
      state->log->HostMessage("kalvenor-host: " + why + ": " + error + "; the old file is kept");
    }
  };
  const std::string& log_path = state->options.log_path;
  if (!log_path.empty()) reopen(state->log->Reopen(&error), "the log file", log_path);
  if (state->trace != nullptr) reopen(state->trace->Reopen(&error), "the trace file", state->trace->path());
  if (state->csv != nullptr && state->csv->path() != "-") {
    reopen(state->csv->Reopen(&error, &note), "the calls file", state->csv->path());
    if (!note.empty()) state->log->HostMessage("kalvenor-host: " + note);
  }
  state->log->HostMessage("kalvenor-host: " + why + ": " +
                          (reopened.empty() ? std::string("no file to reopen") : "reopened " + reopened));
}

std::string MovedFiles(const HostState& state) {
  std::string moved;
  const auto check = [&moved](const OutputFile& file, const char* what) {
    if (file.is_open() && !file.path().empty() && !SameFile(file.path(), file)) {
      moved += std::string(moved.empty() ? "" : ", ") + what + " " + file.path();
    }
  };
  if (!state.options.log_path.empty()) check(state.log->file(), "the log file");
  if (state.trace != nullptr) check(state.trace->file(), "the trace file");
  if (state.csv != nullptr) check(state.csv->file(), "the calls file");
  if (moved.empty()) return moved;
  return moved + " no longer stands under its name (deleted, moved or replaced)";
}

}  // namespace kalvenor::host
