#include "bench/host_beside_module.h"

#include "tests/support/host_binding.h"

// Built with hidden visibility (and hidden inline functions), so the
// trampolines that BindHost instantiates here are this library's own copies,
// not the executable's.
extern "C" __attribute__((visibility("default"))) void KalvenorBenchBindHost(
    HostRecord* record, kalvenor::testing::NullHost* host) {
  kalvenor::testing::BindHost(record, host);
}
