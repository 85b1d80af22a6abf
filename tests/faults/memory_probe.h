// Readings of the test process's memory: the bytes its heap holds now, its
// resident set, and its peak resident set since the last reset.
#ifndef KALVENOR_TESTS_FAULTS_MEMORY_PROBE_H_
#define KALVENOR_TESTS_FAULTS_MEMORY_PROBE_H_

#include <cstddef>

namespace kalvenor::faults {

// Bytes handed out by the allocator and not yet freed (glibc's count, or
// AddressSanitizer's under that sanitizer).
size_t HeapBytesInUse();

// Whether HeapBytesInUse counts exactly what the program holds: glibc's
// per-thread cache keeps freed blocks counted as in use unless the test runs
// with GLIBC_TUNABLES=glibc.malloc.tcache_count=0; AddressSanitizer's count
// is exact.
bool HeapCountIsExact();

// VmRSS and VmHWM from /proc/self/status, in bytes; 0 when unreadable.
size_t ResidentBytes();
size_t PeakResidentBytes();

// Starts the peak over from the present resident set.
void ResetPeakResident();

// Whether AddressSanitizer is in the build (its shadow and quarantine make
// resident sizes say little about the code under test).
bool UnderAddressSanitizer();

}  // namespace kalvenor::faults

#endif  // KALVENOR_TESTS_FAULTS_MEMORY_PROBE_H_
