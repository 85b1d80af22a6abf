/*
 * Builds the keys that stand for an AOC server in the database, and the list of older spellings
 * beside the current one. CanonicalExchange cuts the query off and leaves the rest to
 * CanonicalWithQuery, which FormerExchanges also calls with the query kept. A change to the rules
 * here would give the same settings another key than the one their calls are stored under.
 */
#include "host/collector/stores/exchange_key.h"

#include <algorithm>
#include <string_view>

namespace kalvenor::host {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The canonical URL with the path's query: the key of earlier hosts.
std::string CanonicalWithQuery(const std::string& server, int port, const std::string& path) {
  // The module's rules: a scheme in the server text wins, else port 443
  // means https.
  std::string_view scheme = port == 443 ? "https://" : "http://";
  std::string_view host = server;
  if (StartsWithNoCase(host, "https://")) {
    scheme = "https://";
    host.remove_prefix(8);
  } else if (StartsWithNoCase(host, "http://")) {
    scheme = "http://";
    host.remove_prefix(7);
  }
  std::string key(scheme);
  for (const char c : host) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  key.push_back(':');
  key.append(std::to_string(port));
  // Without "&prefix=" find gives npos and the whole path stays; "/?day=1&prefix=9" becomes
  // "/?day=1".
  std::string request = path.substr(0, path.find("&prefix="));
  if (request.empty() || request.front() != '/') request.insert(request.begin(), '/');
  // A bare "?" at the end goes: "/?" becomes "/". The line above leaves at least a slash, so
  // size() - 1 never equals the npos of a path without "?".
  if (request.find('?') == request.size() - 1) request.pop_back();
  return key + request;
}

}  // namespace

std::string CanonicalExchange(const std::string& server, int port, const std::string& path) {
  // The query may hold a token, and the same path with another query is
  // the same exchange.
  return CanonicalWithQuery(server, port, path.substr(0, path.find('?')));
}

std::vector<std::string> FormerExchanges(const std::string& server, int port, const std::string& path,
                                         const std::string& key) {
  std::vector<std::string> former = {LiteralExchange(server, port, path), CanonicalWithQuery(server, port, path)};
  const std::string canonical = CanonicalExchange(server, port, path);
  if (key != canonical) former.push_back(canonical);
  std::vector<std::string> unique;
  for (const std::string& each : former) {
    // For a path without a query the second form and the canonical URL are one text: it is listed
    // once, or not at all when it is the key.
    if (each != key && std::find(unique.begin(), unique.end(), each) == unique.end()) unique.push_back(each);
  }
  return unique;
}

std::string LiteralExchange(const std::string& server, int port, const std::string& path) {
  return server + ":" + std::to_string(port) + path;
}

std::string CheckExchangeName(const std::string& name) {
  if (name.empty()) return "--exchange needs a name";
  if (name.size() > 200) return "--exchange is longer than 200 bytes";
  for (const char c : name) {
    // Without the cast a signed char would make bytes from 0x80 on negative, and a name with UTF-8
    // letters would be refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "--exchange may not hold control characters";
  }
  if (name.find("://") != std::string::npos) return "--exchange is a name, not a URL (it may not hold \"://\")";
  return std::string();
}

}  // namespace kalvenor::host
