// The POSIX side of CurlUrlRefusal in host/collector/program/url_check.h: the host links the
// libcurl that the module uses.
#include <curl/curl.h>

#include "host/collector/program/url_check.h"

namespace kalvenor::host {

std::string CurlUrlRefusal(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return "out of memory";
  // The flags with which libcurl parses CURLOPT_URL.
  const CURLUcode code = curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(handle);
  return code == CURLUE_OK ? std::string() : curl_url_strerror(code);
}

}  // namespace kalvenor::host
