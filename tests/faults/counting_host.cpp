#include "tests/faults/counting_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/faults/fault_lines.h"

namespace kalvenor::faults {
namespace {

CountingHost* Self(void* context) { return static_cast<CountingHost*>(context); }

bool StartsWith(const char* text, const char* head) {
  return std::strncmp(text, head, std::strlen(head)) == 0;
}

}  // namespace

constexpr size_t kLargestCountedPiece = 65536;

CountingHost::CountingHost() : size_seen_(kLargestCountedPiece + 1, false) {
  record_.pContext = this;
  record_.fnGetUser = &GetText;
  record_.fnGetPassword = &GetText;
  record_.fnTraceReceived = &TraceReceived;
  record_.fnTraceSent = &TraceSent;
  record_.fnStopRequested = &StopRequested;
  record_.fnCallRecord = &CallRecord;
  record_.fnLog = &Log;
  record_.fnPollResult = &PollResult;
}

HostRecord* CountingHost::record() {
  record_.strServer = server.c_str();
  record_.strPath = path.c_str();
  record_.nPort = port;
  record_.nInterval = interval;
  return &record_;
}

int64_t CountingHost::DistinctPieceSizes() const {
  int64_t n = 0;
  for (bool seen : size_seen_) n += seen ? 1 : 0;
  return n;
}

void CountingHost::Problem(const std::string& what) {
  if (problems.size() < 10) problems.push_back(what);
}

int32_t CountingHost::GetText(void*, char* buffer, int32_t capacity) {
  if (capacity > 0) buffer[0] = '\0';
  return 0;
}

int32_t CountingHost::TraceReceived(void*, const unsigned char*) { return 0; }

int32_t CountingHost::TraceSent(void*, const unsigned char*, int32_t) { return 0; }

int32_t CountingHost::StopRequested(void* context) {
  CountingHost* self = Self(context);
  ++self->stop_questions;
  return self->stop() ? 1 : 0;
}

int32_t CountingHost::CallRecord(void* context, int32_t kind, const KalvenorDateTime*,
                                 const KalvenorDateTime*, const KalvenorDateTimeSpan* duration,
                                 const char* number, int32_t reserved, double amount,
                                 const char* called) {
  CountingHost* self = Self(context);
  ++self->calls;
  while (!IsValid(self->next_line)) ++self->next_line;
  const int64_t expected = self->next_line;
  const std::string want = DeliveredNumber(expected);
  if (want != number) {
    self->Problem("call " + std::to_string(self->calls) + ": number " + number + ", expected " + want);
    // Carry on from what came, so one slip is reported once.
    self->next_line = std::strtoll(number, nullptr, 10) + 1;
    return 0;
  }
  if (kind != 105 || reserved != 0 || std::strcmp(called, "0911234567") != 0 ||
      std::llround(amount * 100.0) != DeliveredHundredths(expected) || duration->nStatus != KALVENOR_STATUS_VALID) {
    self->Problem("call for line " + std::to_string(expected) + " carries wrong values");
  }
  self->next_line = expected + 1;
  return 0;
}

int32_t CountingHost::Log(void* context, const KalvenorDateTime*, const char* text) {
  CountingHost* self = Self(context);
  const size_t length = std::strlen(text);
  if (length > self->longest_log) self->longest_log = length;
  if (StartsWith(text, "TRACE: ")) {
    ++self->traces;
    long long size = 0;
    long long count = 0;
    if (std::sscanf(text, "TRACE: fnWriteFunc(size=%lld,nmemb=%lld)", &size, &count) == 2) {
      const int64_t bytes = size * count;
      ++self->pieces;
      if (self->smallest_piece < 0 || bytes < self->smallest_piece) self->smallest_piece = bytes;
      if (bytes > self->largest_piece) self->largest_piece = bytes;
      if (bytes >= 0 && static_cast<size_t>(bytes) <= kLargestCountedPiece) {
        self->size_seen_[static_cast<size_t>(bytes)] = true;
      }
    }
  } else if (StartsWith(text, kPacketHead)) {
    ++self->packets;
  } else if (StartsWith(text, kInvalidHead)) {
    ++self->invalid_logs;
  } else if (StartsWith(text, kValidHead)) {
    ++self->valid_logs;
  } else if (text[0] == '(') {
    ++self->raw_lines;
  } else {
    ++self->cycle_log_count;
    self->last_cycle_log.assign(text, length);
    if (self->keep_cycle_logs) self->cycle_logs.emplace_back(text, length);
  }
  return 0;
}

int32_t CountingHost::PollResult(void* context, int32_t result) {
  CountingHost* self = Self(context);
  self->poll_results.push_back(result);
  if (self->on_poll_result) self->on_poll_result(result);
  return 0;
}

}  // namespace kalvenor::faults
