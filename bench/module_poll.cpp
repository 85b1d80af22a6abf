/*
 * Loads the module and looks up its Run entry point, fills a host record and times a single call
 * with it. If a host library is named, its callbacks replace the program's own in that record
 * before anything is measured. The figures go to standard output as one line of words, which
 * ParseReport turns back into a map, while messages about failed loading go to standard error and
 * stay out of the report.
 */
#include "bench/module_poll.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "bench/child_process.h"
#include "bench/host_beside_module.h"
#include "kalvenor.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/null_host.h"

namespace kalvenor::bench {

using testing::NullHost;
using testing::kCallPrefix;

namespace {

// How far apart two code addresses lie, as the bit length of their distance.
int DistanceBits(const void* a, const void* b) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  // Subtracts the smaller address from the larger, since an unsigned difference would otherwise
  // wrap. Equal addresses give 0 bits, a distance of 4096 gives 13.
  uintptr_t distance = x > y ? x - y : y - x;
  int bits = 0;
  for (; distance != 0; distance >>= 1) ++bits;
  return bits;
}

}  // namespace

int ModulePollMain(const std::string& module_path, const std::string& host_library, int port) {
  void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", module_path.c_str(), ::dlerror());
    return 2;
  }
  const auto run = reinterpret_cast<KalvenorRunFn>(::dlsym(module, "Run"));
  if (run == nullptr) {
    std::fprintf(stderr, "%s has no Run\n", module_path.c_str());
    return 2;
  }
  NullHost host;
  host.port = port;
  host.path = std::string("/calls&prefix=") + kCallPrefix;
  host.stop_after_polls = 1;
  HostRecord* const record = host.record();
  if (!host_library.empty()) {
    // Loaded after the module, so the loader maps it beside the module.
    void* library = ::dlopen(host_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto bind = library == nullptr ? nullptr
                                         : reinterpret_cast<BindHostBesideModuleFn>(
                                               ::dlsym(library, kBindHostBesideModule));
    if (bind == nullptr) {
      // dlerror describes whichever of dlopen and dlsym failed. The symbol's name stands in when
      // there is no text, as %s must not get a null pointer.
      const char* why = ::dlerror();
      std::fprintf(stderr, "cannot load the host library %s: %s\n", host_library.c_str(),
                   why != nullptr ? why : kBindHostBesideModule);
      return 2;
    }
    bind(record, &host);
  }
  // Taken after the bind, which may have put another library's callback into the slot.
  const int distance_bits = DistanceBits(reinterpret_cast<const void*>(record->fnTraceReceived),
                                         reinterpret_cast<const void*>(run));
  const long hwm_before = ReadStatusKiB("VmHWM");

  const auto start = std::chrono::steady_clock::now();
  run(record);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Processor time counts from the start of the process, loading included, whereas run_s covers
  // the call to Run alone.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "run_s=%.6f user_s=%.6f sys_s=%.6f calls=%lld logs=%lld traced=%lld result=%d "
      "hwm_before_kib=%ld hwm_kib=%ld distance_bits=%d\n",
      seconds, usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
      usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
      static_cast<long long>(host.counts.calls), static_cast<long long>(host.counts.logs),
      static_cast<long long>(host.counts.bytes_received), host.counts.last_poll_result, hwm_before,
      ReadStatusKiB("VmHWM"), distance_bits);
  // Loading failures return 2; here 0 needs exactly one reported poll with result 0.
  return host.counts.poll_results == 1 && host.counts.last_poll_result == 0 ? 0 : 1;
}

std::map<std::string, double> ParseReport(const std::string& text) {
  std::map<std::string, double> report;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // A word without an equals sign is skipped, and a repeated key keeps its last value.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    report[word.substr(0, equals)] = std::strtod(word.c_str() + equals + 1, nullptr);
  }
  return report;
}

}  // namespace kalvenor::bench
