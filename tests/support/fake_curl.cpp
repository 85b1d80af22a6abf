/*
 * Plays libcurl for a request cycle and keeps what the cycle asked of it. The static functions in
 * the table carry no object, so they reach the live FakeCurl through one file-wide pointer.
 * Setters append to the options list and keep the callbacks; Perform then hands control to the
 * test's transfer script, which calls those callbacks back through Write, Progress and Debug.
 */
#include "tests/support/fake_curl.h"

namespace kalvenor::testing {
namespace {

// Holds one fake at a time: a second would take over the calls, and destroying either clears the
// pointer for both.
FakeCurl* g_fake = nullptr;
// Any address serves as the handle; the cycle only passes it back.
char g_handle;

}  // namespace

FakeCurl::FakeCurl()
    : api_{&Init, &SetLong, &SetText, &SetData, &SetWrite, &SetDebug, &SetProgress, &Perform,
           &Cleanup},
      scope_(&api_) {
  g_fake = this;
}

FakeCurl::~FakeCurl() { g_fake = nullptr; }

CURL* FakeCurl::Init() {
  ++g_fake->inits;
  return g_fake->fail_init ? nullptr : reinterpret_cast<CURL*>(&g_handle);
}

void FakeCurl::SetLong(CURL*, CURLoption option, long value) {
  g_fake->options.push_back({static_cast<int>(option), value, {}, nullptr});
}

// The text is copied into the record, so a test can read it after the cycle's own string is gone;
// value must not be null.
void FakeCurl::SetText(CURL*, CURLoption option, const char* value) {
  g_fake->options.push_back({static_cast<int>(option), 0, value, nullptr});
}

void FakeCurl::SetData(CURL*, CURLoption option, void* value) {
  g_fake->options.push_back({static_cast<int>(option), 0, {}, value});
}

void FakeCurl::SetWrite(CURL*, curl_write_callback callback) {
  g_fake->write_ = callback;
  g_fake->options.push_back({static_cast<int>(CURLOPT_WRITEFUNCTION), 0, {}, nullptr});
}

void FakeCurl::SetDebug(CURL*, curl_debug_callback callback) {
  g_fake->debug_ = callback;
  g_fake->options.push_back({static_cast<int>(CURLOPT_DEBUGFUNCTION), 0, {}, nullptr});
}

void FakeCurl::SetProgress(CURL*, curl_progress_callback callback) {
  g_fake->progress_ = callback;
  // CURLOPT_PROGRESSFUNCTION is 20056.
  g_fake->options.push_back({20056, 0, {}, nullptr});
}

CURLcode FakeCurl::Perform(CURL*) {
  ++g_fake->performs;
  return g_fake->transfer(*g_fake);
}

void FakeCurl::Cleanup(CURL*) { ++g_fake->cleanups; }

// Needs a registered write callback and a nonzero element size. Twelve bytes with element_size 4
// arrive as 3 elements of 4.
size_t FakeCurl::Write(const std::string& piece, size_t element_size) {
  const SetOption* data = Find(CURLOPT_WRITEDATA);
  std::string copy = piece;
  return write_(copy.data(), element_size, copy.size() / element_size, data != nullptr ? data->data : nullptr);
}

int FakeCurl::Progress() {
  // libcurl's CURLOPT_NOPROGRESS is 1 until set otherwise.
  const SetOption* no_progress = Find(CURLOPT_NOPROGRESS);
  if (progress_ == nullptr || no_progress == nullptr || no_progress->number != 0) return 0;
  const SetOption* data = Find(10057);  // CURLOPT_PROGRESSDATA
  return progress_(data != nullptr ? data->data : nullptr, 0, 0, 0, 0);
}

int FakeCurl::Debug(curl_infotype type, const std::string& bytes) {
  // CURLOPT_VERBOSE is 0 until set otherwise.
  const SetOption* verbose = Find(CURLOPT_VERBOSE);
  if (debug_ == nullptr || verbose == nullptr || verbose->number == 0) return 0;
  const SetOption* data = Find(CURLOPT_DEBUGDATA);
  std::string copy = bytes;
  return debug_(reinterpret_cast<CURL*>(&g_handle), type, copy.data(), copy.size(),
                data != nullptr ? data->data : nullptr);
}

// Searches from the newest entry back, so a repeated option gives its last value. The pointer goes
// stale when another option is recorded.
const SetOption* FakeCurl::Find(int option) const {
  for (auto o = options.rbegin(); o != options.rend(); ++o) {
    if (o->option == option) return &*o;
  }
  return nullptr;
}

}  // namespace kalvenor::testing
