// The trace forwarding: incoming body bytes, one host call per byte.
#include <benchmark/benchmark.h>

#include <string>

#include "aoc_client/trace_context.h"
#include "aoc_client/trace_forwarding.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/null_host.h"

namespace kalvenor::bench {
namespace {

using testing::FixedSizeLines;
using testing::NullHost;
using testing::kFixedSizeLineBytes;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kCurlBlock = 16384;  // libcurl's usual receive block

void BM_DebugFunc_data_in(benchmark::State& state) {
  NullHost host;
  TraceContext trace;
  trace.pHost = host.record();
  std::string body = FixedSizeLines(0, kMiB / kFixedSizeLineBytes + 1);
  body.resize(kMiB);
  for (auto _ : state) {
    for (size_t at = 0; at < body.size(); at += kCurlBlock) {
      fnDebugFunc(nullptr, CURLINFO_DATA_IN, body.data() + at, kCurlBlock, &trace);
    }
  }
  if (host.counts.bytes_received != static_cast<int64_t>(state.iterations() * kMiB)) {
    state.SkipWithError("not every incoming byte reached the host");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_DebugFunc_data_in)->Unit(benchmark::kMicrosecond);

// The same with a trace callback that does not even count: the driver's own
// share of the cost per byte.
int32_t KALVENOR_CALLBACK IgnoreByte(void*, const unsigned char*) { return 0; }

void BM_DebugFunc_data_in_empty_callback(benchmark::State& state) {
  NullHost host;
  TraceContext trace;
  trace.pHost = host.record();
  trace.pHost->fnTraceReceived = &IgnoreByte;
  std::string body(kMiB, 'x');
  for (auto _ : state) {
    for (size_t at = 0; at < body.size(); at += kCurlBlock) {
      fnDebugFunc(nullptr, CURLINFO_DATA_IN, body.data() + at, kCurlBlock, &trace);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_DebugFunc_data_in_empty_callback)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvenor::bench
