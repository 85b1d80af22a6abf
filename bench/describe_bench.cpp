// DescribeCall: the check of a parsed call and its description, per call.
#include <benchmark/benchmark.h>

#include <string>

#include "call_records/call_description.h"
#include "platform/date_time.h"

namespace kalvenor::bench {
namespace {

void BM_DescribeCall_valid(benchmark::State& state) {
  const KalvenorDateTime start = platform::DateTimeFromParts(2026, 12, 23, 9, 15, 2);
  const KalvenorDateTime end = platform::DateTimeFromParts(2026, 12, 23, 9, 17, 45);
  const KalvenorDateTimeSpan duration = platform::SpanFromParts(0, 0, 2, 43);
  std::string description;
  bool valid = true;
  for (auto _ : state) {
    valid = DescribeCall(description, start, end, duration, "10123456", "0977648064", 12.5) && valid;
    benchmark::DoNotOptimize(description.data());
  }
  if (!valid) state.SkipWithError("a usable call was judged invalid");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeCall_valid);

void BM_DescribeCall_unusable(benchmark::State& state) {
  std::string description;
  bool invalid = true;
  for (auto _ : state) {
    invalid = !DescribeCall(description, platform::NullDateTime(), platform::NullDateTime(),
                            platform::NullSpan(), "", "", 0.0) &&
              invalid;
    benchmark::DoNotOptimize(description.data());
  }
  if (!invalid) state.SkipWithError("an empty call was judged valid");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeCall_unusable);

}  // namespace
}  // namespace kalvenor::bench
