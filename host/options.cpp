/*
 * Turns the command line into checked settings, builds the help text and fetches the password.
 * ParseOptions walks the arguments once, looks each name up in kOptionTable and stores the value
 * through the row's member pointer; rules that involve several options, or a required one, wait
 * until the walk is over. The first fault ends parsing with a message for the user. LoadPassword
 * is a separate step that takes the file's path and the environment value from its caller.
 */
#include "host/options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace kalvenor::host {
namespace {

enum class Kind { kFlag, kText, kNumber };

// One row per option: the parser and --help both read this table.
struct OptionSpec {
  const char* name;
  Kind kind;
  const char* value_name;
  const char* help;
  // The member that receives the value: a kText row sets text, a kNumber row sets number and its
  // inclusive bounds. A flag leaves both null, so ParseOptions must act on its name.
  std::string Options::*text = nullptr;
  int Options::*number = nullptr;
  long min = 0;
  long max = 0;
};

// Rows are filled by position, so a number row passes nullptr for text before it names its own
// member. The order here is the order in --help. A new flag also needs its own branch in
// ParseOptions.
const OptionSpec kOptionTable[] = {
    {"--server", Kind::kText, "HOST", "AOC server, with or without http:// or https:// (required)",
     &Options::server},
    {"--port", Kind::kNumber, "N", "TCP port, 1 to 65535 (default 80; 443 without a scheme means https)",
     nullptr, &Options::port, 1, 65535},
    {"--path", Kind::kText, "PATH", "request path, may end in &prefix=DIGITS (default /)", &Options::path},
    {"--interval", Kind::kNumber, "SECONDS", "seconds between polls, 0 or more (default 60)", nullptr,
     &Options::interval, 0, 2147483647},
    {"--user", Kind::kText, "NAME", "user name for Basic authentication (default none)", &Options::user},
    {"--password-file", Kind::kText, "FILE",
     "read the password from the first line of FILE (else $KALVENOR_PASSWORD)", &Options::password_file},
    {"--module", Kind::kText, "PATH", "driver module to load (default Kalvenor.so beside this program)",
     &Options::module_path},
    {"--once", Kind::kFlag, nullptr, "stop after the first poll; exit 0 if it succeeded, 1 if not"},
    {"--polls", Kind::kNumber, "N", "stop after N polls", nullptr, &Options::polls, 1, 2147483647},
    {"--tick-ms", Kind::kNumber, "MS", "pause of the stop check between polls, 0 to 60000 (default 200)",
     nullptr, &Options::tick_ms, 0, 60000},
    {"--log", Kind::kText, "FILE", "append the log to FILE instead of standard error", &Options::log_path},
    {"--calls", Kind::kText, "FILE", "write delivered calls as CSV to FILE (- for standard output)",
     &Options::calls_path},
    {"--db", Kind::kText, "FILE", "store delivered calls in the SQLite database FILE", &Options::db_path},
    {"--trace", Kind::kText, "FILE", "write the raw HTTP conversation to FILE (mode 0600)",
     &Options::trace_path},
    {"--help", Kind::kFlag, nullptr, "show this help and exit"},
    {"--version", Kind::kFlag, nullptr, "show the version and exit"},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptionTable) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Accepts the text only if from_chars consumes all of it: "12x" stops before the end, while "+5"
// and " 5" do not start as a number. A value too large for long comes back as an error code. The
// table's bounds fit in an int, so the cast loses nothing, and *out stays untouched on failure.
bool ParseNumber(std::string_view text, long min, long max, int* out) {
  long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last || value < min || value > max) return false;
  *out = static_cast<int>(value);
  return true;
}

ParseResult Fail(std::string message) {
  ParseResult result;
  result.action = Action::kError;
  result.error = std::move(message);
  return result;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  result.action = Action::kRun;
  Options& options = result.options;
  bool once = false;
  bool polls_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const size_t equals = arg.find('=');
    // Only the first equals sign separates, so "--path=/a?b=c" gives the name --path and the value
    // "/a?b=c". Without one, equals is npos and the whole argument is the name.
    const std::string_view name = std::string_view(arg).substr(0, equals);
    // Tested before the table lookup, so that both "--password X" and "--password=X" get this
    // advice instead of the unknown option message.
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
      // Help wins over version in either order. The walk goes on after both, so a faulty argument
      // further along still ends in an error.
      if (name == "--help") result.action = Action::kHelp;
      if (name == "--version" && result.action != Action::kHelp) result.action = Action::kVersion;
      if (name == "--once") once = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, which lets "--calls -" work. Advancing
      // i keeps the loop from reading it again as an option.
      value = args[++i];
    } else {
      return Fail(std::string(spec->name) + " needs a value " + spec->value_name);
    }
    if (spec->kind == Kind::kText) {
      options.*(spec->text) = value;
    } else if (!ParseNumber(value, spec->min, spec->max, &(options.*(spec->number)))) {
      return Fail(std::string(spec->name) + " needs a whole number from " + std::to_string(spec->min) +
                  " to " + std::to_string(spec->max));
    }
    if (name == "--polls") polls_given = true;
  }
  // Help and version leave before the checks below, so neither needs --server.
  if (result.action != Action::kRun) return result;
  if (once) {
    // Checked after the walk, so the order of the two options does not matter: --once with --polls
    // 1 passes, with --polls 5 it fails.
    if (polls_given && options.polls != 1) return Fail("--once and --polls N contradict each other");
    options.polls = 1;
  }
  if (options.server.empty()) return Fail("--server is required");
  if (options.user.size() > kMaxCredentialLength) {
    return Fail("--user is longer than " + std::to_string(kMaxCredentialLength) + " bytes");
  }
  // Basic authentication joins name and password with a colon, and the first colon ends the name.
  if (options.user.find(':') != std::string::npos) return Fail("--user may not hold a colon");
  for (const char* text : {options.server.c_str(), options.path.c_str(), options.user.c_str()}) {
    for (const char* p = text; *p != '\0'; ++p) {
      // The unsigned cast lets bytes from 0x80 up through, which would be negative where char is
      // signed.
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) {
        return Fail("--server, --path and --user may not hold control characters");
      }
    }
  }
  return result;
}

std::string UsageText() {
  std::string text =
      "Usage: kalvenor-host --server HOST [options]\n"
      "Loads the Kalvenor driver module and polls an AOC server with it.\n\n";
  for (const OptionSpec& spec : kOptionTable) {
    std::string left = std::string("  ") + spec.name;
    if (spec.value_name != nullptr) left += std::string(" ") + spec.value_name;
    // Pads the left column to 26 characters: "  --port N" has 10 and gains 16 blanks. A longer
    // entry would be kept whole, with one blank before its help.
    if (left.size() < 26) left.resize(26, ' ');
    text += left + " " + spec.help + "\n";
  }
  text +=
      "\nThe password is never taken from the command line. Signals INT and TERM stop the host;\n"
      "a running transfer is aborted. Exit status: 0 success, 1 a poll failed or was cut short,\n"
      "2 bad usage or set-up.\n";
  return text;
}

PasswordResult LoadPassword(const std::string& password_file, const char* env_value) {
  PasswordResult result;
  if (password_file.empty()) {
    result.password = env_value != nullptr ? env_value : "";
  } else {
    std::FILE* file = std::fopen(password_file.c_str(), "rb");
    if (file == nullptr) {
      result.error = "cannot read the password file " + password_file + ": " + std::strerror(errno);
      return result;
    }
    // Reads the first line, never more than a little past the longest
    // password that can be used.
    int c = 0;
    // Stops with at most two bytes more than the limit. A password of exactly the limit plus a
    // carriage return is one byte over and still fits; one byte more of password remains over the
    // limit even after the carriage return is dropped, so it is refused and not silently
    // shortened.
    while ((c = std::fgetc(file)) != EOF && c != '\n' && result.password.size() <= kMaxCredentialLength + 1) {
      result.password.push_back(static_cast<char>(c));
    }
    // fgetc returns EOF both at the end of the file and on an error; ferror tells them apart and
    // must be asked before fclose.
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
      result.error = "cannot read the password file " + password_file;
      return result;
    }
    // The file is read in binary mode, so a CRLF line end leaves its carriage return here.
    if (!result.password.empty() && result.password.back() == '\r') result.password.pop_back();
  }
  if (result.password.size() > kMaxCredentialLength) {
    result.password.clear();
    result.error = "the password is longer than " + std::to_string(kMaxCredentialLength) + " bytes";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kalvenor::host
