// SplitPathAndPrefix, BuildUrl and MaskUrlPassword over any settings.
//
// Input: 4 bytes of port, one byte with the length of the server text, the
// server bytes, and the rest as the configured path. Host texts end at their
// first NUL, as the host record delivers them.
//
// The split and the URL are checked against the rules written out plainly;
// the masked URL against libcurl's own reading of the URL: where libcurl
// finds a password, the masked URL must give a password of asterisks of the
// same length and every other part unchanged, and where it finds none the
// URL must stay as it is.
#include <cstdint>
#include <cstring>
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

// The parts of a URL as libcurl reads it; false when libcurl refuses it.
struct UrlParts {
  std::string scheme, user, password, host, port, path, query, fragment;
  bool has_password = false;
};

bool GetPart(CURLU* url, CURLUPart part, std::string* out) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return false;
  *out = text;
  curl_free(text);
  return true;
}

bool Parse(const std::string& text, UrlParts* parts) {
  CURLU* url = curl_url();
  FUZZ_CHECK(url != nullptr);
  const bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  if (ok) {
    GetPart(url, CURLUPART_SCHEME, &parts->scheme);
    GetPart(url, CURLUPART_USER, &parts->user);
    parts->has_password = GetPart(url, CURLUPART_PASSWORD, &parts->password);
    GetPart(url, CURLUPART_HOST, &parts->host);
    GetPart(url, CURLUPART_PORT, &parts->port);
    GetPart(url, CURLUPART_PATH, &parts->path);
    GetPart(url, CURLUPART_QUERY, &parts->query);
    GetPart(url, CURLUPART_FRAGMENT, &parts->fragment);
  }
  curl_url_cleanup(url);
  return ok;
}

void CheckMask(const std::string& url) {
  const std::string masked = MaskUrlPassword(url);
  FUZZ_CHECK(masked.size() == url.size());
  for (size_t i = 0; i < url.size(); ++i) FUZZ_CHECK(masked[i] == url[i] || masked[i] == '*');

  UrlParts plain;
  if (!Parse(url, &plain)) return;
  if (!plain.has_password || plain.password.empty()) {
    FUZZ_CHECK(masked == url);
    return;
  }
  UrlParts shown;
  FUZZ_CHECK(Parse(masked, &shown));
  FUZZ_CHECK(shown.has_password && shown.password == std::string(plain.password.size(), '*'));
  FUZZ_CHECK(shown.scheme == plain.scheme && shown.user == plain.user && shown.host == plain.host &&
             shown.port == plain.port && shown.path == plain.path && shown.query == plain.query &&
             shown.fragment == plain.fragment);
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

  CheckMask(url);
  // The path bytes once more as a server: more shapes of the URL's start.
  CheckMask(BuildUrl(configured, port, "/"));
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
