// ParseCallLine with its closing steps (description, log, delivery), per line.
#include <benchmark/benchmark.h>

#include <string>

#include "call_records/call_line_parser.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/null_host.h"

namespace kalvenor::bench {
namespace {

using testing::FixedSizeLine;
using testing::LineKind;
using testing::NullHost;
using testing::kCallPrefix;

struct Expected {
  int64_t logs_per_line;
  int64_t calls_per_line;
};

void BM_ParseCallLine(benchmark::State& state, LineKind kind, Expected expected) {
  NullHost host;
  HostRecord* record = host.record();
  const std::string line = FixedSizeLine(4711, kind);
  const std::string prefix = kCallPrefix;
  std::string messages;
  for (auto _ : state) {
    // The splitter hands over its line and prefix and keeps one buffer for
    // the messages of its lines, as here.
    ParseCallLine(record, line, prefix, &messages);
  }
  const int64_t lines = static_cast<int64_t>(state.iterations());
  if (host.counts.logs != lines * expected.logs_per_line ||
      host.counts.calls != lines * expected.calls_per_line) {
    state.SkipWithError("the driver did not log or deliver what this line demands");
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(lines * static_cast<int64_t>(line.size()));
}

BENCHMARK_CAPTURE(BM_ParseCallLine, valid, LineKind::kValid, Expected{2, 1});
BENCHMARK_CAPTURE(BM_ParseCallLine, invalid, LineKind::kInvalid, Expected{3, 0});
BENCHMARK_CAPTURE(BM_ParseCallLine, dropped, LineKind::kDropped, Expected{1, 0});

}  // namespace
}  // namespace kalvenor::bench
