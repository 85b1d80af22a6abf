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

// The URL with the password of its user-info part (scheme://user:password@)
// replaced by asterisks of the same length, for the log.
std::string MaskUrlPassword(std::string_view url);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_REQUEST_URL_H_
