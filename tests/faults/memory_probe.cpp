/*
 * Takes the heap figure from the allocator or, in an AddressSanitizer build, from the sanitizer's
 * runtime, a choice that one macro fixes at compile time. The resident figures are parsed from
 * /proc/self/status at each call, so nothing is kept between readings.
 */
#include "tests/faults/memory_probe.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KALVENOR_FAULTS_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define KALVENOR_FAULTS_ASAN 1
#endif
#if defined(KALVENOR_FAULTS_ASAN)
// From the sanitizer runtime (GCC does not ship the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kalvenor::faults {
namespace {

// The colon test keeps a name from matching a longer field that merely begins with it; a field
// that is not found gives 0.
size_t StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return static_cast<size_t>(std::stoull(line.substr(length + 1))) * 1024;  // kB
    }
  }
  return 0;
}

}  // namespace

size_t HeapBytesInUse() {
#if defined(KALVENOR_FAULTS_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that glibc maps directly are counted in hblkhd and not in uordblks.
  return info.uordblks + info.hblkhd;
#endif
}

bool HeapCountIsExact() {
  if (UnderAddressSanitizer()) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr;
}

size_t ResidentBytes() { return StatusField("VmRSS"); }
size_t PeakResidentBytes() { return StatusField("VmHWM"); }

void ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  // The kernel takes a 5 as the order to set VmHWM back to the present VmRSS.
  clear << "5";
}

bool UnderAddressSanitizer() {
#if defined(KALVENOR_FAULTS_ASAN)
  return true;
#else
  return false;
#endif
}

}  // namespace kalvenor::faults
