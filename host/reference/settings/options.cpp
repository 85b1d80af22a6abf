#include "host/reference/settings/options.h"

#include <set>
#include <string_view>

#include "host/reference/settings/option_table.h"
#include "host/reference/settings/option_text.h"
#include "host/reference/settings/server_url.h"
#include "host/reference/system/file_names.h"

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

// On Windows, a file's option whose name Windows takes as a device's, or
// strips of a dot or blank at its end (file_names.h); elsewhere these are
// names like others. The message names the option, not its value.
std::string FileNameRefusal(const OptionSpec& spec, const std::string& value) {
#ifdef _WIN32
  const std::string_view kind = spec.value_name != nullptr ? spec.value_name : "";
  if (kind != "FILE" && kind != "DB") return std::string();
  const std::string problem = WindowsNameProblem(value);
  return problem.empty() ? problem : std::string(spec.name) + " " + problem;
#else
  static_cast<void>(spec);
  static_cast<void>(value);
  return std::string();
#endif
}

// Which options were given, beside their values.
struct Given {
  std::set<std::string_view> names;  // each option once: a repeated one would silently win over the first
  bool once = false;
  bool polls = false;
  bool port = false;
  bool path = false;
};

// One option and its value (empty for a flag), read by ReadOptions: into
// the options, or into result's action for --help and --version. An error
// text, empty when it was taken.
std::string TakeOption(const HostOption& option, const std::string& value, ParseResult* result, Given* given) {
  const std::string_view name = option.spec.name;
  if (!given->names.insert(name).second) return std::string(name) + " is given twice; give each option once";
  if (option.text != nullptr) {
    if (std::string refusal = FileNameRefusal(option.spec, value); !refusal.empty()) return refusal;
    result->options.*(option.text) = value;
  } else if (option.number != nullptr) {
    if (!ParseWholeNumber(value, option.min, option.max, &(result->options.*(option.number)))) {
      return std::string(name) + " needs a whole number from " + std::to_string(option.min) + " to " +
             std::to_string(option.max);
    }
  }
  if (name == "--help") result->action = Action::kHelp;
  if (name == "--version" && result->action != Action::kHelp) result->action = Action::kVersion;
  if (name == "--once") given->once = true;
  if (name == "--polls") given->polls = true;
  if (name == "--port") given->port = true;
  if (name == "--path") given->path = true;
  return std::string();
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
  if (options->db_path.empty() && (given.names.count("--spool") != 0 || given.names.count("--spool-limit") != 0)) {
    return "--spool and --spool-limit need --db";
  }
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
  const std::string error =
      ReadOptions(HostOptionTable(), args, [&](const HostOption& option, const std::string& value) {
        return TakeOption(option, value, &result, &given);
      });
  if (!error.empty()) return Fail(error);
  if (result.action != Action::kRun) return result;
  const std::string problem = CheckTogether(given, &result.options);
  return problem.empty() ? result : Fail(problem);
}

}  // namespace kalvenor::host
