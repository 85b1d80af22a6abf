// SplitPathAndPrefix, BuildUrl and LoggedUrl over any settings.
//
// Input: 4 bytes of port, one byte with the length of the server text, the
// server bytes, and the rest as the configured path. Host texts end at their
// first NUL, as the host record delivers them.
//
// The split and the URL are checked against the rules written out plainly.
// The logged URL is the URL byte for byte but for asterisks, with the
// scheme put in front, the port and the path unchanged. Every byte of a
// password is an asterisk there: of the password libcurl reads from the
// URL, and of a password of any bytes ("/", "?", "#", ":" and "@" among
// them) that the input puts into a server of the form
// scheme user ":" password "@" host, whether libcurl accepts it or not,
// as long as that form is a reading of the text: a server given without a
// scheme whose user and password join into one ("https" and "//x" make
// "https://x") is read with that scheme by every URL reader, and is left
// to the libcurl check.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "aoc_client/request_url.h"
#include "fuzz/fuzz_check.h"

namespace kalvenor::fuzz {
namespace {

bool BeginsIgnoringCase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != head[i]) return false;
  }
  return true;
}

void CheckSplit(std::string_view configured, const PathAndPrefix& split) {
  const size_t clause = configured.find("&prefix=");
  std::string path(configured.substr(0, clause));
  const std::string prefix(clause == std::string_view::npos ? std::string_view()
                                                            : configured.substr(clause + 8));
  if (path.empty() || path[0] != '/') path = "/" + path;
  FUZZ_CHECK(split.path == path);
  FUZZ_CHECK(split.prefix == prefix);
}

// The user and password libcurl reads from the URL; false when it refuses
// the URL or finds no password.
bool CurlPassword(const std::string& text, std::string* user, std::string* password) {
  CURLU* url = curl_url();
  FUZZ_CHECK(url != nullptr);
  bool found = false;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(url, CURLUPART_PASSWORD, &part, 0) == CURLUE_OK) {
      *password = part;
      curl_free(part);
      found = true;
    }
    part = nullptr;
    if (found && curl_url_get(url, CURLUPART_USER, &part, 0) == CURLUE_OK) {
      *user = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(url);
  return found;
}

bool AllAsterisks(std::string_view text) {
  return text.find_first_not_of('*') == std::string_view::npos;
}

// The logged URL of the server; gives where the server begins in it.
std::string CheckLogged(const std::string& server, int32_t port, const std::string& path, size_t* begin) {
  const std::string url = BuildUrl(server, port, path);
  const std::string logged = LoggedUrl(server, port, path);
  FUZZ_CHECK(logged.size() == url.size());
  for (size_t i = 0; i < url.size(); ++i) FUZZ_CHECK(logged[i] == url[i] || logged[i] == '*');
  const std::string tail = ":" + std::to_string(port) + path;
  FUZZ_CHECK(url.size() >= server.size() + tail.size());
  *begin = url.size() - server.size() - tail.size();
  FUZZ_CHECK(logged.compare(0, *begin, url, 0, *begin) == 0);
  FUZZ_CHECK(logged.compare(*begin + server.size(), tail.size(), tail) == 0);

  std::string user, password;
  if (CurlPassword(url, &user, &password) && !password.empty()) {
    // libcurl reads the user-info right behind "://" and any further slashes.
    size_t at = url.find("://");
    FUZZ_CHECK(at != std::string::npos);
    at += 3;
    while (at < url.size() && url[at] == '/') ++at;
    const std::string user_info = user + ":" + password + "@";
    FUZZ_CHECK(url.compare(at, user_info.size(), user_info) == 0);
    FUZZ_CHECK(AllAsterisks(std::string_view(logged).substr(at + user.size() + 1, password.size())));
  }
  return logged;
}

// A server with a password of any bytes: the input's text cut into user,
// password and host at places drawn from the port's bytes.
void CheckPasswordOfAnyBytes(std::string_view text, uint32_t choice, int32_t port) {
  constexpr std::string_view kSchemes[] = {"http://", "https://", "", "HTTPS://", "http:///"};
  const size_t user_end = (choice & 0xFF) % (text.size() + 1);
  const size_t password_end = user_end + ((choice >> 8) & 0xFF) % (text.size() - user_end + 1);
  const std::string password(text.substr(user_end, password_end - user_end));
  const std::string_view scheme = kSchemes[(choice >> 16) % std::size(kSchemes)];
  const std::string server = std::string(scheme) + std::string(text.substr(0, user_end)) + ":" +
                             password + "@" + std::string(text.substr(password_end));
  size_t begin = 0;
  const std::string logged = CheckLogged(server, port, "/", &begin);
  // Without a scheme of its own the joined text may still begin with one
  // that runs past the user's end: user "https" and password "//:u" give
  // "https://:u@...". Every URL reader (libcurl, and the driver) takes
  // "https://" as the scheme there, so the cut drawn here is no reading of
  // the text at all, and only CheckLogged's libcurl reading applies.
  if (scheme.empty()) {
    size_t own_scheme = 0;
    if (BeginsIgnoringCase(server, "https://")) own_scheme = 8;
    if (BeginsIgnoringCase(server, "http://")) own_scheme = 7;
    if (own_scheme > user_end) return;
  }
  const size_t password_at = begin + scheme.size() + user_end + 1;
  FUZZ_CHECK(AllAsterisks(std::string_view(logged).substr(password_at, password.size())));
}

void Check(std::string_view input) {
  int32_t port = 0;
  if (input.size() < sizeof port + 1) return;
  std::memcpy(&port, input.data(), sizeof port);
  input.remove_prefix(sizeof port);
  size_t server_length = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  if (server_length > input.size()) server_length = input.size();
  const std::string server = UpToNul(input.substr(0, server_length));
  const std::string configured = UpToNul(input.substr(server_length));

  const PathAndPrefix split = SplitPathAndPrefix(configured);
  CheckSplit(configured, split);

  const std::string url = BuildUrl(server, port, split.path);
  std::string expected = server;
  if (!BeginsIgnoringCase(server, "https://") && !BeginsIgnoringCase(server, "http://")) {
    expected = (port == 443 ? "https://" : "http://") + server;
  }
  expected += ":" + std::to_string(port) + split.path;
  FUZZ_CHECK(url == expected);

  size_t begin = 0;
  CheckLogged(server, port, split.path, &begin);
  // The path bytes once more as a server: more shapes of the URL's start.
  CheckLogged(configured, port, "/", &begin);
  uint32_t choice = 0;
  std::memcpy(&choice, &port, sizeof choice);
  CheckPasswordOfAnyBytes(configured, choice, port);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
