// The request URL: path and prefix from the configured path, the URL forms,
// and the URL as it may be shown in the log.
#ifndef KALVENOR_AOC_CLIENT_REQUEST_URL_H_
#define KALVENOR_AOC_CLIENT_REQUEST_URL_H_

#include <string>
#include <string_view>

namespace kalvenor {

struct PathAndPrefix {
  std::string path;    // always begins with "/"
  std::string prefix;  // the text behind "&prefix=", or empty
};

// Splits the configured path at its first "&prefix=" (exact, case-sensitive).
PathAndPrefix SplitPathAndPrefix(std::string_view configured_path);

// Builds the URL from the server, the port and the path: a server that
// begins with https:// or http:// (letter case ignored) is used as it is,
// otherwise port 443 gives https and every other port http.
std::string BuildUrl(std::string_view server, int port, std::string_view path);

// The URL of BuildUrl as the log shows it: the same bytes, but with every
// byte of a password in the server's user-info replaced by '*'. The
// password may hold any byte, "/", "?", "#", ":" and "@" among them, so it
// is taken to run from the first ":" behind the scheme's "://" (or the
// server's start) to the server's last "@"; with a server that holds no
// user-info but has both, a little more than a password is masked.
std::string LoggedUrl(std::string_view server, int port, std::string_view path);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_REQUEST_URL_H_
