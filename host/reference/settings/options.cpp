#include "host/reference/settings/options.h"

#include <string_view>

#include "host/reference/settings/option_table.h"
#include "host/reference/settings/option_text.h"
#include "host/reference/settings/server_url.h"

namespace kalvenor::host {
namespace {

ParseResult Fail(std::string message) {
  ParseResult result;
  result.action = Action::kError;
  result.error = std::move(message);
  return result;
}

// Puts the parts of --server into the options; --port and --path given
// beside a URL must agree with it.
std::string MergeServerUrl(const ServerUrl& url, bool port_given, bool path_given, Options* options) {
  if (url.port != 0) {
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

// Which options were given, beside their values.
struct Given {
  bool once = false;
  bool polls = false;
  bool port = false;
  bool path = false;
};

// One argument (and its value, the next argument when it has no "="): into
// the options, or into result's action for --help and --version. False with
// result's error set.
bool ReadArgument(const std::vector<std::string>& args, size_t* i, ParseResult* result, Given* given) {
  const std::string& arg = args[*i];
  const size_t equals = arg.find('=');
  const std::string_view name = std::string_view(arg).substr(0, equals);
  if (name == "--password") {
    *result = Fail("--password is not accepted: give the password with --password-file FILE or in "
                   "KALVENOR_PASSWORD");
    return false;
  }
  const OptionSpec* spec = arg.rfind("--", 0) == 0 ? FindOption(name) : nullptr;
  if (spec == nullptr) {
    // Only the name is shown, so that a mistyped secret is not echoed.
    *result = Fail(arg.rfind("-", 0) == 0 ? "unknown option " + std::string(name)
                                          : "unexpected argument (options begin with --)");
    return false;
  }
  if (spec->kind == OptionKind::kFlag) {
    if (equals != std::string::npos) {
      *result = Fail(std::string(spec->name) + " takes no value");
      return false;
    }
    if (name == "--help") result->action = Action::kHelp;
    if (name == "--version" && result->action != Action::kHelp) result->action = Action::kVersion;
    if (name == "--once") given->once = true;
    return true;
  }
  std::string value;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (*i + 1 < args.size()) {
    value = args[++*i];
  } else {
    *result = Fail(std::string(spec->name) + " needs a value " + spec->value_name);
    return false;
  }
  // An empty value is never "off": a script's unset variable ("--db $DB")
  // must not turn the store, the log or the credentials silently away.
  if (value.empty()) {
    *result = Fail(std::string(spec->name) + " needs a value " + spec->value_name +
                   ", not an empty one (leave the option out for its default)");
    return false;
  }
  if (spec->kind == OptionKind::kText) {
    result->options.*(spec->text) = value;
  } else if (!ParseWholeNumber(value, spec->min, spec->max, &(result->options.*(spec->number)))) {
    *result = Fail(std::string(spec->name) + " needs a whole number from " + std::to_string(spec->min) + " to " +
                   std::to_string(spec->max));
    return false;
  }
  if (name == "--polls") given->polls = true;
  if (name == "--port") given->port = true;
  if (name == "--path") given->path = true;
  return true;
}

// The options taken together, once all are read: --once against --polls,
// the server's URL split and merged with --port and --path, the user name.
// An error text, empty when they hold.
std::string CheckTogether(const Given& given, Options* options) {
  if (given.once) {
    if (given.polls && options->polls != 1) return "--once and --polls N contradict each other";
    options->polls = 1;
  }
  if (options->server.empty()) return "--server is required";
  if (HasControlCharacter(options->server)) return "--server may not hold control characters";
  const ServerUrlResult url = SplitServerUrl(options->server);
  if (!url.ok) return url.error;
  const std::string conflict = MergeServerUrl(url.url, given.port, given.path, options);
  if (!conflict.empty()) return conflict;
  if (options->user.size() > kMaxCredentialLength) {
    return "--user is longer than " + std::to_string(kMaxCredentialLength) + " bytes";
  }
  if (options->user.find(':') != std::string::npos) return "--user may not hold a colon";
  // The server was checked before it was split; its parts hold no more.
  if (HasControlCharacter(options->path) || HasControlCharacter(options->user)) {
    return "--server, --path and --user may not hold control characters";
  }
  return std::string();
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  result.action = Action::kRun;
  Given given;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!ReadArgument(args, &i, &result, &given)) return result;
  }
  if (result.action != Action::kRun) return result;
  const std::string problem = CheckTogether(given, &result.options);
  return problem.empty() ? result : Fail(problem);
}

}  // namespace kalvenor::host
