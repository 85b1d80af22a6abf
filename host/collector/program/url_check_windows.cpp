// The Windows side of CurlUrlRefusal in host/collector/program/url_check.h. The host links no
// libcurl: the parser is taken from the libcurl DLL that the loaded module
// imports. A libcurl without curl_url (older than 7.62) checks nothing.
// curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <windows.h>

#include "host/collector/program/url_check.h"

#ifndef KALVENOR_CURL_DLL
#define KALVENOR_CURL_DLL "libcurl.dll"
#endif

namespace kalvenor::host {
namespace {

template <typename Fn>
Fn Find(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

}  // namespace

std::string CurlUrlRefusal(const std::string& url) {
  HMODULE dll = ::GetModuleHandleW(L"" KALVENOR_CURL_DLL);
  if (dll == nullptr) return std::string();
  using NewFn = CURLU* (*)();
  using SetFn = CURLUcode (*)(CURLU*, CURLUPart, const char*, unsigned int);
  using CleanupFn = void (*)(CURLU*);
  using StrerrorFn = const char* (*)(CURLUcode);
  const auto make = Find<NewFn>(dll, "curl_url");
  const auto set = Find<SetFn>(dll, "curl_url_set");
  const auto cleanup = Find<CleanupFn>(dll, "curl_url_cleanup");
  const auto strerror_fn = Find<StrerrorFn>(dll, "curl_url_strerror");
  if (make == nullptr || set == nullptr || cleanup == nullptr) return std::string();
  CURLU* handle = make();
  if (handle == nullptr) return "out of memory";
  const CURLUcode code = set(handle, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  cleanup(handle);
  if (code == CURLUE_OK) return std::string();
  if (strerror_fn != nullptr) return strerror_fn(code);
  return "URL error " + std::to_string(static_cast<int>(code));
}

}  // namespace kalvenor::host
