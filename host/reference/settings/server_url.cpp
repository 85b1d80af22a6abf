#include "host/reference/settings/server_url.h"

#include <string_view>

#include "host/reference/settings/option_text.h"

namespace kalvenor::host {
namespace {

ServerUrlResult UrlFail(std::string message) {
  ServerUrlResult result;
  result.error = "--server: " + std::move(message);
  return result;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Takes the scheme off the front of rest; an error text when it is refused.
std::string SplitScheme(std::string_view* rest, ServerUrl* url) {
  // A "://" after the first "/" or "?" belongs to the path, not to a scheme.
  const size_t scheme_end = rest->find("://");
  if (scheme_end != std::string_view::npos && scheme_end < rest->find_first_of("/?")) {
    url->scheme = Lower(rest->substr(0, scheme_end));
    if (url->scheme != "http" && url->scheme != "https") {
      return "the scheme " + url->scheme + ":// is not served; use http:// or https://";
    }
    rest->remove_prefix(scheme_end + 3);
    return std::string();
  }
  // "http//h" or "http:/h" would be polled as the host "http" with the path
  // "//h": a scheme that lost a character.
  const std::string lowered = Lower(rest->substr(0, 7));
  for (const char* typo : {"http//", "https//", "http:/", "https:/"}) {
    if (lowered.rfind(typo, 0) == 0) return "the scheme is mistyped; write http:// or https://";
  }
  return std::string();
}

// The host and the port's text of the authority; an error text when it
// cannot be read.
std::string SplitAuthority(std::string_view authority, ServerUrl* url, std::string_view* port_text) {
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return "an IPv6 address needs its closing ]";
    url->host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "unexpected text after the IPv6 address";
      *port_text = after.substr(1);
      if (port_text->empty()) return "the port after : is missing";
    }
    return std::string();
  }
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos) {
    return "write an IPv6 address in brackets, e.g. http://[::1]:8080/";
  }
  url->host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    *port_text = authority.substr(colon + 1);
    if (port_text->empty()) return "the port after : is missing";
  }
  return std::string();
}

}  // namespace

ServerUrlResult SplitServerUrl(const std::string& text) {
  std::string_view rest(text);
  ServerUrl url;
  if (std::string problem = SplitScheme(&rest, &url); !problem.empty()) return UrlFail(std::move(problem));
  if (rest.find('#') != std::string_view::npos) return UrlFail("a fragment (#...) is never sent to a server");
  const size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    const std::string_view path = rest.substr(authority_end);
    if (path != "/") {
      // A query without a path asks for the root.
      if (path[0] == '?') url.path.push_back('/');
      url.path += path;
    }
  }
  if (authority.find('@') != std::string_view::npos) {
    // The text is not echoed: it may hold a password.
    return UrlFail("a user name or password in the URL is not accepted; give --user NAME and --password-file FILE");
  }
  std::string_view port_text;
  if (std::string problem = SplitAuthority(authority, &url, &port_text); !problem.empty()) {
    return UrlFail(std::move(problem));
  }
  if (url.host.empty() || url.host == "[]") return UrlFail("the host name is missing");
  if (url.host.find_first_of(" \\") != std::string::npos) {
    return UrlFail("the host name may not hold a blank or a backslash");
  }
  if (!port_text.empty() && !ParseWholeNumber(port_text, 1, 65535, &url.port)) {
    return UrlFail("the port must be a whole number from 1 to 65535");
  }
  ServerUrlResult result;
  result.ok = true;
  result.url = std::move(url);
  return result;
}

}  // namespace kalvenor::host
