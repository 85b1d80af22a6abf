/*
 * Holds the one table of kalvenor-host's options and builds the --help text from it. A row pairs
 * an option's spec with a pointer to the Options member that receives its value, so the parser can
 * store a value without knowing which option it has. Rows without such a member are flags, and the
 * parser acts on those by name. The usage text takes its option lines from the rows in table
 * order, between a fixed head and the closing notes on stopping and exit statuses.
 */
#include "host/reference/settings/option_table.h"

#include "host/reference/settings/exit_status.h"

#include "host/reference/system/files.h"
#include "host/reference/system/module_loader.h"
#include "host/reference/system/stop_signal.h"

namespace kalvenor::host {
namespace {

// --help names only the stores this build has.
#if KALVENOR_WITH_POSTGRES
constexpr char kDbOptionHelp[] =
    "store delivered calls, each once, in DB: a SQLite file (one host per file), or a PostgreSQL database as a "
    "postgresql:// URI or a key-value string such as \"host=/run/postgresql dbname=calls\" (many hosts; the "
    "password from ~/.pgpass or PGPASSWORD, never in DB)";
constexpr char kDbSchemaHelp[] =
    "PostgreSQL: the schema of the host's tables, the only one its session searches (default public)";
constexpr char kSpoolHelp[] =
    "with --db, keep the calls the database cannot take in FILE until it takes them (default: DB.spool beside a "
    "SQLite file; for PostgreSQL kalvenor-EXCHANGE.spool in $STATE_DIRECTORY, else LOG.spool beside the --log "
    "file, else kalvenor-EXCHANGE.spool in the current folder)";
#else
constexpr char kDbOptionHelp[] =
    "store delivered calls, each once, in the SQLite file DB (one host per file)";
// The table has the --db-schema row in both builds, so this one still accepts the option; only the
// help differs.
constexpr char kDbSchemaHelp[] = "the schema of a shared database's tables; unused by this build, which has SQLite only";
constexpr char kSpoolHelp[] =
    "with --db, keep the calls the database cannot take in FILE until it takes them (default: DB.spool beside the "
    "SQLite file)";
#endif

// The defaults in the help texts are copies: the values themselves are the initializers in
// Options, so a change such as another interval than 60 has to be made in both places. Bounds must
// fit an int, because ParseWholeNumber narrows the checked long to one; hence 2147483647 as the
// highest max. A new flag also needs its own line in TakeOption, or it is accepted without effect.
// Names must be unique, since FindOptionRow returns the first match.
const HostOption kOptionTable[] = {
    {.spec = {.name = "--server",
              .value_name = "URL",
              .help = "AOC server: a host name, or a URL such as http://host:port/path",
              .required = true},
     .text = &Options::server},
    {.spec = {"--port", "N",
              "TCP port, 1 to 65535 (default: the URL's, else 443 for https://, else 80; 443 without a scheme means "
              "https)"},
     .number = &Options::port, .min = 1, .max = 65535},
    {{"--path", "PATH", "request path, may end in &prefix=TEXT (default: the URL's, else /)"}, &Options::path},
    {.spec = {"--interval", "SECONDS", "seconds between polls, 0 or more (default 60)"},
     .number = &Options::interval, .min = 0, .max = 2147483647},
    {{"--user", "NAME", "user name for Basic authentication (default none)"}, &Options::user},
    {{"--password-file", "FILE", "read the password from the first line of FILE (else $KALVENOR_PASSWORD); both are read at "
      "start only: restart the host after changing the password"},
     &Options::password_file},
    {{"--module", "PATH", kModuleOptionHelp}, &Options::module_path},
    {{"--once", nullptr, "stop after the first poll; exit 0 if it succeeded, 1 if not"}},
    {.spec = {"--polls", "N", "stop after N polls"}, .number = &Options::polls, .min = 1, .max = 2147483647},
    {.spec = {"--tick-ms", "MS", "pause of the stop check between polls, 10 to 60000 (default 200)"},
     .number = &Options::tick_ms, .min = kMinTickMs, .max = 60000},
    {{"--log", "FILE", "append the log to FILE instead of standard error"}, &Options::log_path},
    {{"--calls", "FILE", "write calls as CSV to FILE (- for standard output); with --db only the newly stored ones"},
     &Options::calls_path},
    {{"--db", "DB", kDbOptionHelp}, &Options::db_path},
    {{"--db-schema", "NAME", kDbSchemaHelp}, &Options::db_schema},
    {{"--spool", "FILE", kSpoolHelp}, &Options::spool_path},
    {.spec = {"--spool-limit", "N", "calls the spool holds at most, 1 to 100000000 (default 100000)"},
     .number = &Options::spool_limit, .min = 1, .max = 100000000},
    {{"--trace", "FILE", kTraceOptionHelp}, &Options::trace_path},
    {{"--exchange", "NAME",
      "the exchange's name, set once and kept: the key of its calls in a shared database and the metrics' "
      "label (default: the server's URL in its canonical form)"},
     &Options::exchange},
    {{"--metrics", "FILE",
      "after every poll, write the host's figures to FILE in the Prometheus text format (for node_exporter's "
      "textfile collector: FILE ends in .prom)"},
     &Options::metrics_path},
    {{"--help", nullptr, "show this help and exit"}},
    {{"--version", nullptr, "show the version and exit"}},
    // Known, so that it is refused with the way to give a password.
    {{"--password", nullptr, nullptr,
      "--password is not accepted: give the password with --password-file FILE or in KALVENOR_PASSWORD"}},
};

}  // namespace

// The span views a static array, so pointers to its rows stay valid as long as the program runs.
std::span<const HostOption> HostOptionTable() { return kOptionTable; }

std::string UsageText() {
  std::string text =
      "Usage: kalvenor-host --server URL [options]\n"
      "Loads the Kalvenor driver module and polls an AOC server with it.\n\n";
  // The longest left part, "  --password-file FILE", has 22 characters, so with 27 the help texts
  // line up in one column.
  text += OptionUsage(HostOptionTable(), 27);
  text +=
      "\nEach option is given at most once: a repeated one is refused (exit status 2).\n"
      "The password is never taken from the command line. ";
  // Continues the line of the password sentence, whose trailing blank separates the two.
  text += kStopHelp;
  // The stop's text ends in a blank before what would follow on its line.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // A line end already there is not doubled: a text ending in "x " is cut to "x", gets one line
  // end here and a second below, which leaves one blank line before the exit statuses.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += '\n';
  text += ExitStatusUsage(88);
  return text;
}

}  // namespace kalvenor::host
