/*
 * Checks numbered calls as they arrive and sorts the driver's log messages into counts by their
 * first words. Each callback first hands its event to NullHost, whose counts then already include
 * it, and does its own work after that. next_line carries the expected order from one call to the
 * next, so it must be set back before the same body is polled again. A mismatch only adds a text
 * to problems, which the test has to read.
 */
#include "tests/support/counting_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_texts.h"
#include "tests/support/expected_texts_c.h"

namespace kalvenor::testing {
namespace {

constexpr size_t kLargestCountedPiece = 65536;

bool StartsWith(const char* text, const char* head) {
  return std::strncmp(text, head, std::strlen(head)) == 0;
}

}  // namespace

CountingHost::CountingHost() : size_seen_(kLargestCountedPiece + 1, false) {
  path = std::string("/calls&prefix=") + kCallPrefix;
  port = 0;
  // NullHost's constructor has bound the record to NullHost's own functions, and none of them is
  // virtual; without this second binding the checks below would not run.
  BindTo(this);
}

int64_t CountingHost::DistinctPieceSizes() const {
  int64_t n = 0;
  for (bool seen : size_seen_) n += seen ? 1 : 0;
  return n;
}

void CountingHost::Problem(const std::string& what) {
  if (problems.size() < 10) problems.push_back(what);
}

void CountingHost::OnCallRecord(int32_t kind, const KalvenorDateTime& start_date,
                                const KalvenorDateTime& start, const KalvenorDateTimeSpan& duration,
                                const char* number, int32_t reserved, double amount, const char* called) {
  NullHost::OnCallRecord(kind, start_date, start, duration, number, reserved, amount, called);
  while (!IsValidNumberedLine(next_line)) ++next_line;
  const int64_t expected = next_line;
  const std::string want = DeliveredNumber(expected);
  if (want != number) {
    Problem("call " + std::to_string(counts.calls) + ": number " + number + ", expected " + want);
    // Carry on from what came, so one slip is reported once.
    next_line = std::strtoll(number, nullptr, 10) + 1;
    return;
  }
  // The amount is compared in hundredths, since the product can fall just short: 1.15 * 100.0
  // gives 114.99999999999999, which rounds to 115.
  if (kind != 105 || reserved != 0 || std::strcmp(called, kNumberedCalled) != 0 ||
      std::llround(amount * 100.0) != DeliveredHundredths(expected) || duration.nStatus != KALVENOR_STATUS_VALID) {
    Problem("call for line " + std::to_string(expected) + " carries wrong values");
  }
  next_line = expected + 1;
}

void CountingHost::OnLog(const KalvenorDateTime& time, const char* text) {
  NullHost::OnLog(time, text);
  if (StartsWith(text, "TRACE: ")) {
    ++traces;
    long long size = 0;
    long long count = 0;
    // The trace on return has another head, so a piece counts once; size=1,nmemb=500 gives 500
    // bytes.
    if (std::sscanf(text, KALVENOR_EXPECTED_PIECE_ENTER_HEAD "size=%lld,nmemb=%lld)", &size, &count) == 2) {
      const int64_t bytes = size * count;
      ++pieces;
      if (smallest_piece < 0 || bytes < smallest_piece) smallest_piece = bytes;
      if (bytes > largest_piece) largest_piece = bytes;
      if (bytes >= 0 && static_cast<size_t>(bytes) <= kLargestCountedPiece) {
        size_seen_[static_cast<size_t>(bytes)] = true;
      }
    }
  } else if (StartsWith(text, kPacketHead)) {
    ++packets;
  } else if (StartsWith(text, kInvalidHead)) {
    ++invalid_logs;
  } else if (StartsWith(text, kValidHead)) {
    ++valid_logs;
  } else if (text[0] == '(') {
    ++raw_lines;
  } else {
    // A line too long to parse lands here too, as its message matches none of the heads above.
    last_cycle_log = text;
    if (keep_cycle_logs) cycle_logs.emplace_back(text);
  }
}

void CountingHost::OnPollResult(int32_t result) {
  NullHost::OnPollResult(result);
  poll_results.push_back(result);
  if (on_poll_result) on_poll_result(result);
}

}  // namespace kalvenor::testing
