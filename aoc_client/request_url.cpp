#include "aoc_client/request_url.h"

#include "platform/text.h"

namespace kalvenor {
namespace {

constexpr std::string_view kPrefixClause = "&prefix=";

bool BeginsWithScheme(std::string_view server, std::string_view scheme) {
  return platform::EqualsIgnoreCase(server.substr(0, scheme.size()), scheme);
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
  const std::string host(server);
  const std::string tail(path);
  if (BeginsWithScheme(server, "https://") || BeginsWithScheme(server, "http://")) {
    return platform::Format("%s:%d%s", host.c_str(), port, tail.c_str());
  }
  if (port == 443) return platform::Format("https://%s:%d%s", host.c_str(), port, tail.c_str());
  return platform::Format("http://%s:%d%s", host.c_str(), port, tail.c_str());
}

std::string MaskUrlPassword(std::string_view url) {
  std::string masked(url);
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return masked;
  // libcurl also reads "scheme:///user:password@host" (up to three
  // slashes), so further slashes do not start the path here either.
  size_t authority = scheme_end + 3;
  while (authority < url.size() && url[authority] == '/') ++authority;
  size_t authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string_view::npos || at < authority) return masked;
  const size_t colon = url.find(':', authority);
  if (colon == std::string_view::npos || colon > at) return masked;
  for (size_t i = colon + 1; i < at; ++i) masked[i] = '*';
  return masked;
}

}  // namespace kalvenor
