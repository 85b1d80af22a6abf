#include "aoc_client/curl_api.h"

namespace kalvenor {
namespace {

CURL* RealInit() { return curl_easy_init(); }

// The results of curl_easy_setopt are not looked at: a bad option shows in
// the transfer's result code.
void RealSetLong(CURL* handle, CURLoption option, long value) {
  (void)curl_easy_setopt(handle, option, value);
}
void RealSetText(CURL* handle, CURLoption option, const char* value) {
  (void)curl_easy_setopt(handle, option, value);
}
void RealSetData(CURL* handle, CURLoption option, void* value) {
  (void)curl_easy_setopt(handle, option, value);
}
void RealSetWrite(CURL* handle, curl_write_callback callback) {
  (void)curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, callback);
}
void RealSetDebug(CURL* handle, curl_debug_callback callback) {
  (void)curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, callback);
}
void RealSetProgress(CURL* handle, curl_progress_callback callback) {
  // The driver's watchdog uses the classic progress callback, which
  // libcurl's headers mark deprecated; it is still fully supported.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  (void)curl_easy_setopt(handle, CURLOPT_PROGRESSFUNCTION, callback);
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
}
CURLcode RealPerform(CURL* handle) { return curl_easy_perform(handle); }
void RealCleanup(CURL* handle) { curl_easy_cleanup(handle); }

constexpr CurlApi kLibcurl = {RealInit,    RealSetLong,     RealSetText, RealSetData, RealSetWrite,
                              RealSetDebug, RealSetProgress, RealPerform, RealCleanup};

const CurlApi* g_api = nullptr;

}  // namespace

const CurlApi& GetCurlApi() { return g_api != nullptr ? *g_api : kLibcurl; }

ScopedCurlApi::ScopedCurlApi(const CurlApi* api) : previous_(g_api) { g_api = api; }
ScopedCurlApi::~ScopedCurlApi() { g_api = previous_; }

}  // namespace kalvenor
