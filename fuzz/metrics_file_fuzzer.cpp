// ReadLastSuccessTime, the read-back of the metrics file an earlier run
// left, over any text; and over the texts FormatMetrics writes.
//
// The input read as a file's text gives 0 or a positive time, and never
// crashes. Then the same bytes make the figures of a text: the last
// successful poll's time (any 64-bit value), whether a poll has ended and
// how, the counters, the last poll's seconds (any double, NaN and the
// infinities among them) and status, and the rest of the bytes the
// exchange label (quotes, backslashes, line ends and any other bytes among
// them). That text reads back the time, or 0 for a time that is not
// positive (none known).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/collector/metrics/metrics_file.h"

namespace kalvenor::fuzz {
namespace {

using host::MetricsTotals;

// Reads a value of type T from the bytes, or zero when they run out.
template <typename T>
T Take(std::string_view* bytes) {
  T value{};
  const size_t n = bytes->size() < sizeof value ? bytes->size() : sizeof value;
  if (n > 0) std::memcpy(&value, bytes->data(), n);
  bytes->remove_prefix(n);
  return value;
}

void Check(std::string_view bytes) {
  FUZZ_CHECK(host::ReadLastSuccessTime(std::string(bytes)) >= 0);

  MetricsTotals totals;
  totals.last_success_time = Take<int64_t>(&bytes);
  const uint8_t poll = Take<uint8_t>(&bytes);
  totals.polled = (poll & 1) != 0;
  constexpr host::PollOutcome kOutcomes[] = {host::PollOutcome::kSucceeded, host::PollOutcome::kFailed,
                                             host::PollOutcome::kStopped};
  totals.last_outcome = kOutcomes[(poll >> 1) % 3];
  for (int64_t* counter : {&totals.polls_succeeded, &totals.polls_failed, &totals.lines_received,
                           &totals.calls_not_stored, &totals.last_end_time}) {
    *counter = Take<int64_t>(&bytes);
  }
  totals.last_seconds = Take<double>(&bytes);
  totals.last_http_status = Take<int32_t>(&bytes);
  const std::string exchange(bytes);

  const std::string text = host::FormatMetrics(totals, exchange);
  const int64_t expected = totals.last_success_time > 0 ? totals.last_success_time : 0;
  FUZZ_CHECK(host::ReadLastSuccessTime(text) == expected);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
