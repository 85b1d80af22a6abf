// DescribeCall: the check of a parsed call and its description, per call,
// in the form the line path uses (a call read from a line, written into a
// buffer that is kept) and in the form for any values.
#include <benchmark/benchmark.h>

#include <string>

#include "call_records/call_description.h"
#include "call_records/field_readers.h"
#include "call_records/parsed_call.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "platform/text_writer.h"

namespace kalvenor::bench {
namespace {

// The call as the parser reads it from its fields.
ParsedCall ReadCall() {
  ParsedCall call;
  ReadDateTimeParts("2026-12-23 09:15:02", &call.start_parts, &call.start_digits);
  call.start = platform::DateTimeFromParts(call.start_parts, &call.start_day);
  ReadDateTimeParts("2026-12-23 09:17:45", &call.end_parts, &call.end_digits);
  int64_t end_day = 0;
  call.end = platform::DateTimeFromParts(call.end_parts, &end_day);
  call.duration = ReadDurationText("2:43", &call.duration_seconds);
  call.number = "10123456";
  call.called = "0977648064";
  call.amount = 12.5;
  return call;
}

void BM_DescribeCall_parsed(benchmark::State& state) {
  const ParsedCall call = ReadCall();
  const std::string_view decimal_point = platform::LocaleDecimalPointText();
  std::string buffer;
  bool valid = true;
  for (auto _ : state) {
    platform::TextWriter writer(&buffer, 0);
    valid = DescribeCall(&writer, call, decimal_point) && valid;
    writer.Terminate();
    benchmark::DoNotOptimize(buffer.data());
  }
  if (!valid) state.SkipWithError("a usable call was judged invalid");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DescribeCall_parsed);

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
