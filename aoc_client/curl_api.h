// The four libcurl easy functions the request cycle uses, behind a seam so
// that tests can script a transfer (and a failed curl_easy_init) without a
// network. Production uses libcurl itself.
#ifndef KALVENOR_AOC_CLIENT_CURL_API_H_
#define KALVENOR_AOC_CLIENT_CURL_API_H_

#include <curl/curl.h>

namespace kalvenor {

struct CurlApi {
  CURL* (*easy_init)();
  // curl_easy_setopt, one entry for each kind of value the cycle sets.
  void (*set_long)(CURL* handle, CURLoption option, long value);
  void (*set_text)(CURL* handle, CURLoption option, const char* value);
  void (*set_data)(CURL* handle, CURLoption option, void* value);
  void (*set_write)(CURL* handle, curl_write_callback callback);
  void (*set_debug)(CURL* handle, curl_debug_callback callback);
  void (*set_progress)(CURL* handle, curl_progress_callback callback);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
};

// The table in force: libcurl's unless a test has replaced it.
const CurlApi& GetCurlApi();

// Replaces the table for the lifetime of the object (tests only).
class ScopedCurlApi {
 public:
  explicit ScopedCurlApi(const CurlApi* api);
  ~ScopedCurlApi();
  ScopedCurlApi(const ScopedCurlApi&) = delete;
  ScopedCurlApi& operator=(const ScopedCurlApi&) = delete;

 private:
  const CurlApi* previous_;
};

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_CURL_API_H_
