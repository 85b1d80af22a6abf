// A scripted stand-in for libcurl's easy interface, installed through the
// request cycle's seam. It records every option set and lets a test play
// the transfer by calling the registered callbacks itself. Like libcurl, it
// calls the debug callback only with CURLOPT_VERBOSE on and the progress
// callback only with CURLOPT_NOPROGRESS off, so a cycle that leaves either
// option out gets no trace or no watchdog here either.
#ifndef KALVENOR_TESTS_SUPPORT_FAKE_CURL_H_
#define KALVENOR_TESTS_SUPPORT_FAKE_CURL_H_

#include <functional>
#include <string>
#include <vector>

#include "aoc_client/curl_api.h"

namespace kalvenor::testing {

struct SetOption {
  int option;          // the CURLOPT_ number
  long number = 0;     // long values
  std::string text;    // text values
  void* data = nullptr;
};

class FakeCurl {
 public:
  FakeCurl();
  ~FakeCurl();
  FakeCurl(const FakeCurl&) = delete;
  FakeCurl& operator=(const FakeCurl&) = delete;

  // Set before the cycle runs.
  bool fail_init = false;
  // The transfer; its result is what curl_easy_perform returns.
  std::function<CURLcode(FakeCurl&)> transfer = [](FakeCurl&) { return CURLE_OK; };

  // Helpers for a transfer script.
  // Calls the write callback with the piece as elements of `element_size`
  // bytes (the piece holds a whole number of them).
  size_t Write(const std::string& piece, size_t element_size = 1);
  // Calls the progress callback and returns its answer; 0 (go on) when
  // libcurl would not call it.
  int Progress();
  // Calls the debug callback and returns its answer; 0 when libcurl would
  // not call it.
  int Debug(curl_infotype type, const std::string& bytes);

  // What the cycle did.
  std::vector<SetOption> options;
  int inits = 0;
  int performs = 0;
  int cleanups = 0;
  // The last setting of an option (the one libcurl keeps), or nullptr.
  const SetOption* Find(int option) const;

 private:
  static CURL* Init();
  static void SetLong(CURL*, CURLoption option, long value);
  static void SetText(CURL*, CURLoption option, const char* value);
  static void SetData(CURL*, CURLoption option, void* value);
  static void SetWrite(CURL*, curl_write_callback callback);
  static void SetDebug(CURL*, curl_debug_callback callback);
  static void SetProgress(CURL*, curl_progress_callback callback);
  static CURLcode Perform(CURL*);
  static void Cleanup(CURL*);

  curl_write_callback write_ = nullptr;
  curl_debug_callback debug_ = nullptr;
  curl_progress_callback progress_ = nullptr;
  CurlApi api_;
  ScopedCurlApi scope_;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_FAKE_CURL_H_
