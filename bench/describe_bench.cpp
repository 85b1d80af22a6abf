// DescribeCall: the check of a parsed call and its description, per call,
// written into a buffer that is kept, as the line path does.
#include <benchmark/benchmark.h>

#include <string>

#include "call_records/call_description.h"
#include "call_records/field_readers.h"
#include "call_records/parsed_call.h"
#include "platform/types/date_time.h"
#include "platform/types/text.h"

namespace kalvenor::bench {
namespace {

// The call as the parser reads it from its fields.
ParsedCall ReadCall() {
  ParsedCall call;
  call.start = ReadDateTimeText("2026-12-23 09:15:02");
  call.end = ReadDateTimeText("2026-12-23 09:17:45");
  call.duration = ReadDurationText("2:43");
  call.number = "10123456";
  call.called = "0977648064";
  call.amount = 12.5;
  return call;
}

void BM_DescribeCall_valid(benchmark::State& state) {
  const ParsedCall call = ReadCall();
  const std::string_view decimal_point = platform::LocaleDecimalPoint();
  std::string description;
  bool valid = true;
  for (auto _ : state) {
    valid = DescribeCall(call, decimal_point, &description) && valid;
    benchmark::DoNotOptimize(description.data());
  }
  if (!valid) state.SkipWithError("a usable call was judged invalid");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeCall_valid);

void BM_DescribeCall_unusable(benchmark::State& state) {
  const ParsedCall call;
  std::string description;
  bool invalid = true;
  for (auto _ : state) {
    invalid = !DescribeCall(call, ".", &description) && invalid;
    benchmark::DoNotOptimize(description.data());
  }
  if (!invalid) state.SkipWithError("an empty call was judged valid");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeCall_unusable);

}  // namespace
}  // namespace kalvenor::bench
