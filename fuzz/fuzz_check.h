// What every fuzz target shares beside the test-support library: a check
// that stops the run (and so makes libFuzzer keep the input) when a
// property fails.
#ifndef KALVENOR_FUZZ_FUZZ_CHECK_H_
#define KALVENOR_FUZZ_FUZZ_CHECK_H_

#include <string>
#include <string_view>

namespace kalvenor::fuzz {

// Prints the failed property and aborts.
[[noreturn]] void Fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition)                                           \
  do {                                                                  \
    if (!(condition)) ::kalvenor::fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

// The text up to its first NUL: what a C host sees of a text with a NUL in it.
std::string UpToNul(std::string_view text);

}  // namespace kalvenor::fuzz

#endif  // KALVENOR_FUZZ_FUZZ_CHECK_H_
