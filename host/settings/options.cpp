/*
 * Turns the command line into checked settings, builds the help text and fetches the password. One
 * constant table drives both the parser and the help. ParseOptions first stores the values through
 * pointers to members, then splits the server URL and merges its port and path with the separate
 * options, so the order of the arguments does not change the outcome of the merge. Problems travel
 * back as text in the result. The password takes its own way: the parsed options carry the name of
 * its file, and LoadPassword reads the text.
 */
#include "host/settings/options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/system/files.h"
#include "host/system/module_loader.h"
#include "host/system/stop_signal.h"

namespace kalvenor::host {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// --help names only the stores this build has.
#if KALVENOR_WITH_POSTGRES
constexpr char kDbOptionHelp[] =
    "store delivered calls, each once, in DB: a SQLite file (one host per file), or a PostgreSQL database as a "
    "postgresql:// URI or a key-value string such as \"host=/run/postgresql dbname=calls\" (many hosts; the "
    "password from ~/.pgpass or PGPASSWORD, never in DB)";
#else
constexpr char kDbOptionHelp[] =
    "store delivered calls, each once, in the SQLite file DB (one host per file)";
#endif

// A kFlag takes no value and is handled by name in ParseOptions; kText is stored as given; kNumber
// goes through ParseNumber with the row's range.
enum class Kind { kFlag, kText, kNumber };

// One row per option: the parser and --help both read this table.
struct OptionSpec {
  const char* name;
  Kind kind;
  // Null for flags; for the others it is printed in the help and in the messages about a lacking
  // value.
  const char* value_name;
  const char* help;
  // A pointer to member names a field without needing an Options object. A kText row must set text
  // and a kNumber row must set number, since ParseOptions writes through them without a null
  // check.
  std::string Options::*text = nullptr;
  int Options::*number = nullptr;
  // Both bounds are inclusive and are read for kNumber rows alone. They must fit an int, because
  // ParseNumber narrows to one.
  long min = 0;
  long max = 0;
};

// The help lists the options in this order. A new text or number option needs just a row here, but
// a new flag also needs its branch in ParseOptions, having no field to point at.
const OptionSpec kOptionTable[] = {
    {"--server", Kind::kText, "URL",
     "AOC server: a host name, or a URL such as http://host:port/path (required)", &Options::server},
    {"--port", Kind::kNumber, "N",
     "TCP port, 1 to 65535 (default: the URL's, else 443 for https://, else 80; 443 without a scheme means https)",
     nullptr, &Options::port, 1, 65535},
    {"--path", Kind::kText, "PATH", "request path, may end in &prefix=DIGITS (default: the URL's, else /)",
     &Options::path},
    {"--interval", Kind::kNumber, "SECONDS", "seconds between polls, 0 or more (default 60)", nullptr,
     &Options::interval, 0, 2147483647},
    {"--user", Kind::kText, "NAME", "user name for Basic authentication (default none)", &Options::user},
    {"--password-file", Kind::kText, "FILE",
     "read the password from the first line of FILE (else $KALVENOR_PASSWORD)", &Options::password_file},
    {"--module", Kind::kText, "PATH", kModuleOptionHelp, &Options::module_path},
    {"--once", Kind::kFlag, nullptr, "stop after the first poll; exit 0 if it succeeded, 1 if not"},
    {"--polls", Kind::kNumber, "N", "stop after N polls", nullptr, &Options::polls, 1, 2147483647},
    {"--tick-ms", Kind::kNumber, "MS", "pause of the stop check between polls, 10 to 60000 (default 200)",
     nullptr, &Options::tick_ms, kMinTickMs, 60000},
    {"--log", Kind::kText, "FILE", "append the log to FILE instead of standard error", &Options::log_path},
    {"--calls", Kind::kText, "FILE",
     "write calls as CSV to FILE (- for standard output); with --db only the newly stored ones",
     &Options::calls_path},
    {"--db", Kind::kText, "DB", kDbOptionHelp, &Options::db_path},
    {"--trace", Kind::kText, "FILE", kTraceOptionHelp, &Options::trace_path},
    {"--exchange", Kind::kText, "NAME",
     "the exchange's name, set once and kept: the key of its calls in a shared database and the metrics' "
     "label (default: the server's URL in its canonical form)",
     &Options::exchange},
    {"--metrics", Kind::kText, "FILE",
     "after every poll, write the host's figures to FILE in the Prometheus text format (for node_exporter's "
     "textfile collector: FILE ends in .prom)",
     &Options::metrics_path},
    {"--help", Kind::kFlag, nullptr, "show this help and exit"},
    {"--version", Kind::kFlag, nullptr, "show the version and exit"},
};

// Matches the whole name, case included, so abbreviations are unknown options. The result points
// into the static table; null means no such option.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptionTable) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Writes to out on success alone, so a refused text leaves the former value.
bool ParseNumber(std::string_view text, long min, long max, int* out) {
  long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
  // does not fit. For "80x" it reads 80 but end stays at the x, short of last, so the text is
  // refused.
  if (text.empty() || ec != std::errc() || end != last || value < min || value > max) return false;
  *out = static_cast<int>(value);
  return true;
}

// Starts from a fresh result, so the options parsed before the error are dropped.
ParseResult Fail(std::string message) {
  ParseResult result;
  result.action = Action::kError;
  result.error = std::move(message);
  return result;
}

// Sets the text alone; ok is raised in SplitServerUrl, after its checks have passed.
ServerUrlResult UrlFail(std::string message) {
  ServerUrlResult result;
  result.error = "--server: " + std::move(message);
  return result;
}

// Changes ASCII letters only and so does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Puts the parts of --server into the options; --port and --path given
// beside a URL must agree with it.
std::string MergeServerUrl(const ServerUrl& url, bool port_given, bool path_given, Options* options) {
  // Port 0 means that the URL named none; SplitServerUrl accepts ports from 1, so the two cannot
  // be confused.
  if (url.port != 0) {
    // The given flag is needed because the field holds a default too, which must not count as a
    // conflict.
    if (port_given && options->port != url.port) {
      return "--server names port " + std::to_string(url.port) + " but --port " + std::to_string(options->port);
    }
    options->port = url.port;
  } else if (!port_given && url.scheme == "https") {
    options->port = 443;
  }
  if (!url.path.empty()) {
    if (path_given && options->path != url.path) {
      return "--server names the path " + url.path + " but --path " + options->path;
    }
    options->path = url.path;
  }
  options->server = url.scheme.empty() ? url.host : url.scheme + "://" + url.host;
  return std::string();
}

}  // namespace

// Cuts the text from the front: scheme, then everything from the first slash or question mark as
// the path, then host and port from what is left between them.
ServerUrlResult SplitServerUrl(const std::string& text) {
  std::string_view rest(text);
  ServerUrl url;
  // A "://" after the first "/" or "?" belongs to the path, not to a scheme.
  const size_t scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos && scheme_end < rest.find_first_of("/?")) {
    url.scheme = Lower(rest.substr(0, scheme_end));
    if (url.scheme != "http" && url.scheme != "https") {
      return UrlFail("the scheme " + url.scheme + ":// is not served; use http:// or https://");
    }
    rest.remove_prefix(scheme_end + 3);
  } else {
    // "http//h" or "http:/h" would be polled as the host "http" with the
    // path "//h": a scheme that lost a character.
    const std::string lowered = Lower(rest.substr(0, 7));
    for (const char* typo : {"http//", "https//", "http:/", "https:/"}) {
      if (lowered.rfind(typo, 0) == 0) return UrlFail("the scheme is mistyped; write http:// or https://");
    }
  }
  if (rest.find('#') != std::string_view::npos) return UrlFail("a fragment (#...) is never sent to a server");
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    const std::string_view path = rest.substr(authority_end);
    if (path != "/") {
      // A query without a path asks for the root.
      if (path[0] == '?') url.path.push_back('/');
      url.path += path;
    }
  }
  // Searches the authority alone; an @ in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos) {
    // The text is not echoed: it may hold a password.
    return UrlFail("a user name or password in the URL is not accepted; give --user NAME and --password-file FILE");
  }
  std::string_view port_text;
  // Colons inside the brackets belong to the address, so a port is looked for after the closing
  // one. "[::1]:8080" gives the host "[::1]", brackets kept, and the port text "8080".
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return UrlFail("an IPv6 address needs its closing ]");
    url.host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return UrlFail("unexpected text after the IPv6 address");
      port_text = after.substr(1);
      if (port_text.empty()) return UrlFail("the port after : is missing");
    }
  } else {
    const size_t colon = authority.find(':');
    // With two colons and no brackets, the last group could be a port or a part of the address.
    if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos) {
      return UrlFail("write an IPv6 address in brackets, e.g. http://[::1]:8080/");
    }
    url.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return UrlFail("the port after : is missing");
    }
  }
  if (url.host.empty() || url.host == "[]") return UrlFail("the host name is missing");
  for (const char c : url.host) {
    if (c == ' ' || c == '\\') return UrlFail("the host name may not hold a blank or a backslash");
  }
  // An empty port_text means there was no colon, since a colon with nothing after it was refused
  // above; the port then stays 0.
  if (!port_text.empty() && !ParseNumber(port_text, 1, 65535, &url.port)) {
    return UrlFail("the port must be a whole number from 1 to 65535");
  }
  ServerUrlResult result;
  result.ok = true;
  result.url = std::move(url);
  return result;
}

// Reads all arguments first and checks how they fit together afterwards. The first error ends the
// parse.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  result.action = Action::kRun;
  Options& options = result.options;
  bool once = false;
  bool polls_given = false;
  bool port_given = false;
  bool path_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    // Tested ahead of the table, so that both "--password X" and "--password=X" get this advice
    // and the value is not repeated.
    if (name == "--password") {
      return Fail("--password is not accepted: give the password with --password-file FILE or in "
                  "KALVENOR_PASSWORD");
    }
    const OptionSpec* spec = arg.rfind("--", 0) == 0 ? FindOption(name) : nullptr;
    if (spec == nullptr) {
      // Only the name is shown, so that a mistyped secret is not echoed.
      return Fail(arg.rfind("-", 0) == 0 ? "unknown option " + std::string(name)
                                         : "unexpected argument (options begin with --)");
    }
    if (spec->kind == Kind::kFlag) {
      if (equals != std::string::npos) return Fail(std::string(spec->name) + " takes no value");
      if (name == "--help") result.action = Action::kHelp;
      // Help wins over version in either order.
      if (name == "--version" && result.action != Action::kHelp) result.action = Action::kVersion;
      if (name == "--once") once = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      // The split is at the first equals sign, so "--db=host=/run dbname=calls" keeps "host=/run
      // dbname=calls" whole.
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Moves the index on, so that the loop does not read the value as an option.
      value = args[++i];
    } else {
      return Fail(std::string(spec->name) + " needs a value " + spec->value_name);
    }
    // An empty value is never "off": a script's unset variable ("--db $DB")
    // must not turn the store, the log or the credentials silently away.
    if (value.empty()) {
      return Fail(std::string(spec->name) + " needs a value " + spec->value_name +
                  ", not an empty one (leave the option out for its default)");
    }
    if (spec->kind == Kind::kText) {
      // An option given twice keeps its last value.
      options.*(spec->text) = value;
    } else if (!ParseNumber(value, spec->min, spec->max, &(options.*(spec->number)))) {
      return Fail(std::string(spec->name) + " needs a whole number from " + std::to_string(spec->min) +
                  " to " + std::to_string(spec->max));
    }
    if (name == "--polls") polls_given = true;
    if (name == "--port") port_given = true;
    if (name == "--path") path_given = true;
  }
  // Comes after the loop, so a bad argument beside --help is still an error, and before the checks
  // below, so --help does not need --server.
  if (result.action != Action::kRun) return result;
  if (once) {
    // "--once --polls 1" agrees and passes; "--once --polls 5" is refused.
    if (polls_given && options.polls != 1) return Fail("--once and --polls N contradict each other");
    options.polls = 1;
  }
  if (options.server.empty()) return Fail("--server is required");
  // Runs before the split, whose message about an unknown scheme repeats part of this text.
  for (const char c : options.server) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Fail("--server may not hold control characters");
  }
  const ServerUrlResult url = SplitServerUrl(options.server);
  if (!url.ok) return Fail(url.error);
  const std::string conflict = MergeServerUrl(url.url, port_given, path_given, &options);
  if (!conflict.empty()) return Fail(conflict);
  if (options.user.size() > kMaxCredentialLength) {
    return Fail("--user is longer than " + std::to_string(kMaxCredentialLength) + " bytes");
  }
  // Basic authentication joins name and password with a colon and the receiver splits at the first
  // one, so a colon in the name would move the boundary.
  if (options.user.find(':') != std::string::npos) return Fail("--user may not hold a colon");
  // Run after the merge, so that the path is checked whether it came from the URL or from --path.
  for (const char* text : {options.server.c_str(), options.path.c_str(), options.user.c_str()}) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) {
        return Fail("--server, --path and --user may not hold control characters");
      }
    }
  }
  return result;
}

std::string UsageText() {
  std::string text =
      "Usage: kalvenor-host --server URL [options]\n"
      "Loads the Kalvenor driver module and polls an AOC server with it.\n\n";
  for (const OptionSpec& spec : kOptionTable) {
    std::string left = std::string("  ") + spec.name;
    if (spec.value_name != nullptr) left += std::string(" ") + spec.value_name;
    // Pads the left column so that the help texts line up; the test keeps resize from cutting a
    // longer entry.
    if (left.size() < 26) left.resize(26, ' ');
    text += left + " " + spec.help + "\n";
  }
  text +=
      "\nThe password is never taken from the command line. ";
  text += kStopHelp;
  text +=
      "Exit status: 0 success or a requested stop, 1 a poll failed (its transfer or a\n"
      "write of its calls) or fewer polls ran than --once or --polls asked for, 2 bad usage\n"
      "or set-up (an option or an empty value, a URL that libcurl refuses, the module, the\n"
      "password file, a file that cannot be opened, a database that another host holds);\n"
      "a refusal at start leaves no file it made.\n";
  return text;
}

// A named file takes precedence and the environment value is then ignored. Without either, the
// password is empty and the result is still ok.
PasswordResult LoadPassword(const std::string& password_file, const char* env_value) {
  PasswordResult result;
  if (password_file.empty()) {
    result.password = env_value != nullptr ? env_value : "";
  } else {
    std::FILE* file = OpenForReading(password_file);
    if (file == nullptr) {
      result.error = "cannot read the password file " + password_file + ": " + std::strerror(errno);
      return result;
    }
    // Reads the first line, never more than a little past the longest
    // password that can be used.
    int c = 0;
    // c is an int, so that EOF stays distinct from the byte 0xFF.
    while ((c = std::fgetc(file)) != EOF && c != '\n' && result.password.size() <= kMaxCredentialLength + 1) {
      result.password.push_back(static_cast<char>(c));
    }
    // Must be asked before fclose, after which the stream may not be used. fgetc returns EOF for
    // an error as well as for the end of the file.
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
      result.error = "cannot read the password file " + password_file;
      return result;
    }
    // A file with CRLF line ends leaves the CR in front of the line feed that stopped the loop.
    if (!result.password.empty() && result.password.back() == '\r') result.password.pop_back();
    // Notepad saves a UTF-8 file with a byte-order mark; it is no part of
    // the password.
    if (result.password.rfind(kUtf8ByteOrderMark, 0) == 0) result.password.erase(0, kUtf8ByteOrderMark.size());
  }
  // Applies to the environment's password as well.
  if (result.password.size() > kMaxCredentialLength) {
    result.password.clear();
    result.error = "the password is longer than " + std::to_string(kMaxCredentialLength) + " bytes";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kalvenor::host
