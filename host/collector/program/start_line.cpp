/*
 * Builds the one line that sums up a run's settings and says when its first poll is due. The
 * result depends only on the arguments, the current time included. Of the password it is told only
 * whether one is set, so the text cannot reveal it.
 */
#include "host/collector/program/start_line.h"

#include "host/reference/system/date_stamp.h"

namespace kalvenor::host {
namespace {

std::string OrNone(const std::string& path) { return path.empty() ? "none" : path; }

}  // namespace

std::string FormatStartLine(const std::string& version, const Options& options, const std::string& module_path,
                            bool password_set, std::time_t now) {
  // Widened before the addition, so that the largest interval cannot overflow an int. An interval
  // of 60 gives 61 s, and the time printed is now + 61.
  const long long first_poll = static_cast<long long>(options.interval) + 1;
  std::string user = options.user.empty() ? "none" : options.user;
  if (password_set) user += " (with a password)";
  return "kalvenor-host " + version + " started: server " + options.server + ", port " +
         std::to_string(options.port) + ", path " + options.path + ", interval " + std::to_string(options.interval) +
         " s, user " + user + ", module " + module_path + ", log " +
         (options.log_path.empty() ? "standard error" : options.log_path) + ", calls file " +
         (options.calls_path == "-" ? "standard output" : OrNone(options.calls_path)) + ", database " +
         OrNone(options.db_path) + ", trace " + OrNone(options.trace_path) + ", tick " +
         std::to_string(options.tick_ms) + " ms, polls " +
         (options.polls == 0 ? std::string("until stopped") : std::to_string(options.polls)) +
         "; the first poll comes in about " + std::to_string(first_poll) + " s, at " +
         FormatLocalTime(now + static_cast<std::time_t>(first_poll));
}

}  // namespace kalvenor::host
