// The exit statuses of kalvenor-host, one row each: --help prints this
// table, and the docs' tables of exit statuses hold the same rows (the
// docs test compares them).
#ifndef KALVENOR_HOST_SETTINGS_EXIT_STATUS_H_
#define KALVENOR_HOST_SETTINGS_EXIT_STATUS_H_

#include <span>
#include <string>

namespace kalvenor::host {

struct ExitStatusRow {
  int status;
  const char* meaning;  // one sentence, without Markdown: the docs put option names in backticks
};

std::span<const ExitStatusRow> HostExitStatusTable();

// "Exit status:" and one entry per row, its meaning wrapped to width
// columns and indented under its start.
std::string ExitStatusUsage(size_t width);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_EXIT_STATUS_H_
