#include "aoc_client/request_url.h"

#include "platform/types/text.h"

namespace kalvenor {
namespace {

constexpr std::string_view kPrefixClause = "&prefix=";

bool BeginsWithScheme(std::string_view server, std::string_view scheme) {
  return platform::EqualsIgnoreCase(server.substr(0, scheme.size()), scheme);
}

// The scheme that BuildUrl puts in front of the server: none when the
// server has its own, otherwise https for port 443 and http for the others.
std::string_view AddedScheme(std::string_view server, int port) {
  if (BeginsWithScheme(server, "https://") || BeginsWithScheme(server, "http://")) return {};
  return port == 443 ? "https://" : "http://";
}

// The scheme, the server, ":", the port and the path.
std::string JoinUrl(std::string_view scheme, std::string_view server, int port, std::string_view path) {
  std::string url(scheme);
  url += server;
  url += platform::Format(":%d", port);
  url += path;
  return url;
}

}  // namespace

PathAndPrefix SplitPathAndPrefix(std::string_view configured_path) {
  PathAndPrefix result;
  const size_t clause = configured_path.find(kPrefixClause);
  if (clause == std::string_view::npos) {
    result.path = configured_path;
  } else {
    result.path = configured_path.substr(0, clause);
    result.prefix = configured_path.substr(clause + kPrefixClause.size());
  }
  if (result.path.empty() || result.path[0] != '/') result.path = "/" + result.path;
  return result;
}

std::string BuildUrl(std::string_view server, int port, std::string_view path) {
  return JoinUrl(AddedScheme(server, port), server, port, path);
}

std::string LoggedUrl(std::string_view server, int port, std::string_view path) {
  const std::string_view scheme = AddedScheme(server, port);
  size_t user_info = 0;
  if (scheme.empty()) {
    const size_t scheme_end = server.find("://");
    if (scheme_end != std::string_view::npos) user_info = scheme_end + 3;
  }
  // The user-info ends at the server's last "@": a password may hold "@"
  // and "/", a host name holds neither, and the port and the path behind
  // the server are the driver's own. The password begins behind the first
  // colon, which ends the user name.
  std::string shown(server);
  const size_t at = server.rfind('@');
  if (at != std::string_view::npos && at >= user_info) {
    const size_t colon = server.find(':', user_info);
    if (colon < at) {
      for (size_t i = colon + 1; i < at; ++i) shown[i] = '*';
    }
  }
  return JoinUrl(scheme, shown, port, path);
}

}  // namespace kalvenor
