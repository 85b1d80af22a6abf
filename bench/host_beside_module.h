// The do-nothing host's callbacks compiled into a small library of their
// own, which the poll program loads right after Kalvenor.so. The loader maps
// it next to the module, so the driver's calls into the host land near their
// caller, as in a host whose callbacks live in a library of its own. In a
// 64-bit executable the host's code lies far (about 2^45 bytes) from any
// loaded library. On the machine measured, the same callbacks cost more
// per call in the program than beside the module, and the trace makes one
// call for every received byte.
#ifndef KALVENOR_BENCH_HOST_BESIDE_MODULE_H_
#define KALVENOR_BENCH_HOST_BESIDE_MODULE_H_

#include "tests/support/null_host.h"

namespace kalvenor::bench {

// The library's one export: points every callback slot of `record` at the
// library's own trampolines for `host` (the same ones BindHost sets).
using BindHostBesideModuleFn = void (*)(HostRecord* record, testing::NullHost* host);
inline constexpr char kBindHostBesideModule[] = "KalvenorBenchBindHost";
inline constexpr char kHostBesideModuleFile[] = "kalvenor-bench-host.so";

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_HOST_BESIDE_MODULE_H_
