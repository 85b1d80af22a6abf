/*
 * Checks a poll's callbacks as they arrive, so that a run of many lines needs no store of its
 * calls. Each call is compared with the line that next_line says is due, and each log text is
 * sorted by its opening characters into a counter. Mismatches are collected as text in problems,
 * which a test can read after the poll.
 */
#include "tests/faults/counting_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/faults/fault_lines.h"

namespace kalvenor::faults {
namespace {

bool StartsWith(const char* text, const char* head) {
  return std::strncmp(text, head, std::strlen(head)) == 0;
}

}  // namespace

constexpr size_t kLargestCountedPiece = 65536;

CountingHost::CountingHost() : size_seen_(kLargestCountedPiece + 1, false) {
  path = "/calls&prefix=385";
  port = 0;
  interval = -1;
  testing::BindHost(&record_, this);
}

HostRecord* CountingHost::record() {
  ApplyTo(&record_);
  return &record_;
}

int64_t CountingHost::DistinctPieceSizes() const {
  int64_t n = 0;
  for (bool seen : size_seen_) n += seen ? 1 : 0;
  return n;
}

void CountingHost::Problem(const std::string& what) {
  // Keeps the first ten only, so a run that goes wrong throughout does not fill memory with
  // messages.
  if (problems.size() < 10) problems.push_back(what);
}

bool CountingHost::OnStopRequested() {
  ++stop_questions;
  return stop();
}

void CountingHost::OnCallRecord(int32_t kind, const KalvenorDateTime&, const KalvenorDateTime&,
                                const KalvenorDateTimeSpan& duration, const char* number,
                                int32_t reserved, double amount, const char* called) {
  ++calls;
  while (!IsValid(next_line)) ++next_line;
  const int64_t expected = next_line;
  const std::string want = DeliveredNumber(expected);
  if (want != number) {
    Problem("call " + std::to_string(calls) + ": number " + number + ", expected " + want);
    // Carry on from what came, so one slip is reported once.
    next_line = std::strtoll(number, nullptr, 10) + 1;
    return;
  }
  // Rounding absorbs binary error in the amount: 0.29 * 100.0 comes out just below 29, and cutting
  // it off would give 28.
  if (kind != 105 || reserved != 0 || std::strcmp(called, "0911234567") != 0 ||
      std::llround(amount * 100.0) != DeliveredHundredths(expected) || duration.nStatus != KALVENOR_STATUS_VALID) {
    Problem("call for line " + std::to_string(expected) + " carries wrong values");
  }
  next_line = expected + 1;
  return;
}

void CountingHost::OnLog(const KalvenorDateTime&, const char* text) {
  const size_t length = std::strlen(text);
  if (length > longest_log) longest_log = length;
  if (StartsWith(text, "TRACE: ")) {
    ++traces;
    long long size = 0;
    long long count = 0;
    if (std::sscanf(text, "TRACE: fnWriteFunc(size=%lld,nmemb=%lld)", &size, &count) == 2) {
      const int64_t bytes = size * count;
      ++pieces;
      if (smallest_piece < 0 || bytes < smallest_piece) smallest_piece = bytes;
      if (bytes > largest_piece) largest_piece = bytes;
      // size_seen_ has one entry more than kLargestCountedPiece, so 65536 itself is a valid index;
      // larger pieces still count in pieces and largest_piece.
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
    ++cycle_log_count;
    last_cycle_log.assign(text, length);
    if (keep_cycle_logs) cycle_logs.emplace_back(text, length);
  }
  return;
}

void CountingHost::OnPollResult(int32_t result) {
  // Stored first, so the callback already finds the result in poll_results.
  poll_results.push_back(result);
  if (on_poll_result) on_poll_result(result);
}

}  // namespace kalvenor::faults
