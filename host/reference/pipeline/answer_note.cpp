#include "host/reference/pipeline/answer_note.h"

#include <string_view>

namespace kalvenor::host {
namespace {

bool IsUrlWithScheme(std::string_view text) {
  const size_t colon = text.find("://");
  return colon != std::string_view::npos && colon > 0 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
}

}  // namespace

std::string FormatRedirectNote(int status, const std::string& location, const std::string& server, int port) {
  std::string note = "kalvenor-host: the server answered HTTP " + std::to_string(status);
  if (location.empty()) {
    return note + " without a Location; redirects are not followed: ask the server's operator for its new "
                  "address and set --server to it";
  }
  note += " with Location: " + location + "; redirects are not followed: ";
  constexpr char kAlone[] = " (without --port or --path beside it)";
  if (IsUrlWithScheme(location)) return note + "set --server " + location + kAlone;
  if (location.front() != '/') return note + "set --server to the address it names";
  // A path on the same server: the scheme and host as polled now (the host
  // holds them without the port and path) and the port; "//host/path" keeps
  // only the scheme.
  const std::string base =
      IsUrlWithScheme(server) ? server : std::string(port == 443 ? "https://" : "http://") + server;
  if (location.size() > 1 && location[1] == '/') {
    return note + "set --server " + base.substr(0, base.find("://") + 1) + location + kAlone;
  }
  return note + "set --server " + base + ":" + std::to_string(port) + location + kAlone;
}

std::string FormatUnauthorizedNote(const LoginGiven& login) {
  std::string note = "kalvenor-host: the server answered HTTP 401 (Unauthorized): it refused the login; check ";
  note += login.user.empty() ? "the user (none was given: --user NAME)" : "the user " + login.user;
  if (!login.with_password) {
    note += " and the password (none was given: --password-file FILE or KALVENOR_PASSWORD)";
  } else if (!login.password_file.empty()) {
    note += " and the password in " + login.password_file;
  } else {
    note += " and the password in KALVENOR_PASSWORD";
  }
  return note + "; the password is read at start only: restart the host after changing it";
}

}  // namespace kalvenor::host
