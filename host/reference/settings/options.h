// Command-line settings of kalvenor-host: a plain record and the parser that
// fills it. The password never comes from the command line; it is loaded
// separately from a file or the environment (password_file.h).
#ifndef KALVENOR_HOST_OPTIONS_H_
#define KALVENOR_HOST_OPTIONS_H_

#include <string>
#include <vector>

#include "host/reference/settings/password_file.h"
#include "host/reference/settings/server_url.h"

namespace kalvenor::host {

struct Options {
  std::string module_path;  // empty: Kalvenor.so beside the executable
  std::string server;
  int port = 80;
  std::string path = "/";
  int interval = 60;  // seconds between polls
  std::string user;
  std::string password_file;  // empty: KALVENOR_PASSWORD, or no password
  int polls = 0;              // 0: poll until a signal; --once is 1
  int tick_ms = 200;          // pause of the stop check between polls, kMinTickMs or more
  std::string log_path;       // empty: standard error
  std::string calls_path;     // empty: no CSV; "-": standard output
  std::string db_path;        // empty: no database
  std::string db_schema = "public";  // PostgreSQL: the schema of the host's tables
  std::string trace_path;     // empty: no trace
  std::string metrics_path;   // empty: no metrics file
  std::string exchange;       // empty: the server's canonical URL names the exchange
  std::string spool_path;     // empty: the default (DefaultSpoolPath)
  int spool_limit = 100000;   // calls the spool holds at most
};

// The shortest pause of the stop check between polls: less would keep a core
// busy while the host is idle.
inline constexpr int kMinTickMs = 10;

enum class Action { kRun, kHelp, kVersion, kError };

struct ParseResult {
  Action action = Action::kError;
  Options options;
  std::string error;  // set for kError; never holds an option's value
};

// Parses the arguments that follow the program name. Accepts "--name value"
// and "--name=value".
ParseResult ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_OPTIONS_H_
