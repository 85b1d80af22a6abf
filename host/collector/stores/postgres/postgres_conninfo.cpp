/*
 * Screens the connection string, orders the keywords to connect with, and interprets libpq's
 * messages. FindSecret has libpq parse the string to find a reason to refuse it, while
 * ConnectionParameters passes it on unparsed for StartConnection to have expanded. Unreachable
 * sorts failure texts into passing and lasting ones, and OneLine flattens messages for the log and
 * for the connection's errors.
 */
#include "host/collector/stores/postgres/postgres_conninfo.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <string_view>

#include "host/collector/stores/db_target.h"

namespace kalvenor::host {
namespace {

// Depth 0 is the string itself, depth 1 a string given as its dbname. With dbname='host=a
// password=b' depth 0 finds only the nested string, and depth 1 finds the password. Depth 1
// refuses a further nested string unread, which bounds the recursion.
std::string FindSecretAt(const std::string& conninfo, int depth) {
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parse_error);
  if (parsed == nullptr) {
    std::string cause = parse_error != nullptr ? OneLine(parse_error) : std::string("out of memory");
    PQfreemem(parse_error);
    // libpq's cause may quote the text: it is masked too.
    return depth == 0 ? "cannot read the database connection string: " + MaskSecrets(cause)
                      : "the database name is itself a connection string that libpq cannot read";
  }
  std::string found;
  std::string nested;
  for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
    // libpq lists every keyword it knows, with a null val where the string sets none. PGPASSWORD
    // is not read in here, so using it is not refused.
    if (option->val == nullptr) continue;
    const std::string_view keyword = option->keyword;
    if (keyword == "password" || keyword == "sslpassword") found = keyword;
    if (keyword == "dbname" && IsPostgresTarget(option->val)) nested = option->val;
  }
  // This frees the keywords and values, so found and nested hold copies.
  PQconninfoFree(parsed);
  if (found.empty() && !nested.empty()) {
    if (depth > 0) return "the database name holds connection strings within each other; give one string";
    const std::string inner = FindSecretAt(nested, depth + 1);
    if (!inner.empty()) return inner;
    return "the database name is itself a connection string (dbname='host=...'): give its settings in the "
           "connection string itself";
  }
  if (found.empty()) return std::string();
  return "the database connection string holds " + std::string(found == "password" ? "a password" : "an sslpassword") +
         (depth > 0 ? " (in the database name)" : "") +
         ": give it in libpq's password file (~/.pgpass or PGPASSFILE) or in PGPASSWORD (for an SSL key: a key "
         "without a passphrase, readable by the host's user only), never on the command line";
}

}  // namespace

std::string FindSecret(const std::string& conninfo) { return FindSecretAt(conninfo, 0); }

// libpq takes the last value of a repeated keyword, so position decides what the string can
// override. A connect_timeout given here would beat PGCONNECT_TIMEOUT, hence the check for that
// variable.
std::vector<std::pair<std::string, std::string>> ConnectionParameters(const std::string& conninfo) {
  std::vector<std::pair<std::string, std::string>> parameters;
  // A dead peer or a cut link ends a wait on the network within about a
  // minute instead of the system's TCP time-out of a quarter hour.
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) parameters.emplace_back("connect_timeout", "10");
  parameters.emplace_back("keepalives", "1");
  // A silent peer is given up after 30 s idle and 3 probes 10 s apart: 30 + 3 * 10 = 60 s.
  parameters.emplace_back("keepalives_idle", "30");
  parameters.emplace_back("keepalives_interval", "10");
  parameters.emplace_back("keepalives_count", "3");
  // In milliseconds, unlike the keepalive settings; it bounds how long sent data may stay
  // unacknowledged.
  parameters.emplace_back("tcp_user_timeout", "60000");
  parameters.emplace_back("dbname", conninfo);
  // The host speaks UTF-8 whatever the database's encoding or the role's
  // setting.
  parameters.emplace_back("client_encoding", "UTF8");
  parameters.emplace_back("fallback_application_name", "kalvenor-host");
  return parameters;
}

// libpq's own texts (C locale) are the only sign it gives.
bool Unreachable(const std::string& why) {
  static const char* const kCauses[] = {
      "Connection refused",           "No such file or directory",         "timeout expired",
      "Connection timed out",         "could not translate host name",     "Name or service not known",
      "Temporary failure in name",    "Network is unreachable",            "No route to host",
      "the database system is starting up", "the database system is shutting down",
      "the database system is in recovery mode", "the database system is not yet accepting connections",
      "server closed the connection unexpectedly", "sorry, too many clients already",
      "Connection reset by peer",     "the database gave no answer within",
      // No host of the string takes writes (target_session_attrs=read-write)
      // yet: a standby may be promoted.
      "session is read-only",         "server is in hot standby mode",
      "not accepting connections",
  };
  // One match anywhere in the text is enough, also when it lists several hosts' failures; a text
  // that matches nothing counts as lasting.
  for (const char* cause : kCauses) {
    if (why.find(cause) != std::string::npos) return true;
  }
  return false;
}

// Null gives an empty text. Trimming comes first, or the closing line feed would become a trailing
// blank: "a\nb\n" gives "a b".
std::string OneLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace kalvenor::host
