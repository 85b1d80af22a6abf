// The polling loop per pass: with no poll due, and with a (fake) poll on
// every pass.
#include <benchmark/benchmark.h>

#include <limits>

#include "driver/polling_loop.h"
#include "tests/support/null_host.h"

namespace kalvenor::bench {
namespace {

using testing::NullHost;

constexpr int64_t kPasses = 10000;

int FakePoll(HostRecord*) { return 0; }

void BM_PollingLoop(benchmark::State& state, int32_t interval, int64_t polls_per_run) {
  NullHost host;
  host.interval = interval;
  HostRecord* record = host.record();
  int64_t runs = 0;
  for (auto _ : state) {
    // The first question comes before the loop, one more after every pass.
    host.counts.stop_questions = 0;
    host.stop_at_question = kPasses + 1;
    RunPollingLoop(record, &FakePoll);
    ++runs;
  }
  if (host.counts.poll_results != runs * polls_per_run) {
    state.SkipWithError("the loop did not poll as often as its interval says");
  }
  state.SetItemsProcessed(runs * kPasses);
}

BENCHMARK_CAPTURE(BM_PollingLoop, idle_pass, std::numeric_limits<int32_t>::max(), 0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PollingLoop, polling_pass, -1, kPasses)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvenor::bench
