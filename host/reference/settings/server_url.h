// What --server names, split: an operator may paste a whole URL such as
// "http://127.0.0.1:40123/calls".
#ifndef KALVENOR_HOST_SETTINGS_SERVER_URL_H_
#define KALVENOR_HOST_SETTINGS_SERVER_URL_H_

#include <string>

namespace kalvenor::host {

// Empty parts were not given.
struct ServerUrl {
  std::string scheme;  // "http", "https" (in lower case) or empty
  std::string host;    // a name, an address, or "[v6 address]"
  int port = 0;        // 0: not given
  std::string path;    // from the first "/" or "?" on; empty when absent or just "/"
};

struct ServerUrlResult {
  bool ok = false;
  ServerUrl url;
  std::string error;  // never holds a user name or password from the text
};

// Splits the text of --server. Refuses a scheme other than http and https,
// user information ("user:password@"), a fragment, a bad port and an empty
// host.
ServerUrlResult SplitServerUrl(const std::string& text);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_SERVER_URL_H_
