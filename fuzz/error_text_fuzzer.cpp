// GetErrorText over every int: the fuzzer's bytes read as an int, and once
// per process a sweep of every code from -70000 to 70000 and of the
// extremes. Each code must give the text the table gives it, and every code
// outside the table the default text.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "aoc_client/error_texts.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/expected_error_texts.h"

namespace kalvenor::fuzz {
namespace {

void Check(int code) { FUZZ_CHECK(GetErrorText(code) == testing::ExpectedErrorText(code)); }

void Sweep() {
  for (int code = -70000; code <= 70000; ++code) Check(code);
  for (int shift = 16; shift < 31; ++shift) {
    for (int delta = -2; delta <= 2; ++delta) {
      Check((1 << shift) + delta);
      Check(-(1 << shift) + delta);
    }
  }
  for (int code : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}) Check(code);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kalvenor::fuzz::Sweep();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int code = 0;
  std::memcpy(&code, data, size < sizeof code ? size : sizeof code);
  kalvenor::fuzz::Check(code);
  return 0;
}
