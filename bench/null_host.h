// A host whose callbacks do next to nothing, for timing the driver alone.
// Each callback only bumps a counter, so a benchmark can check that the work
// it timed really happened (every call delivered, every byte traced).
#ifndef KALVENOR_BENCH_NULL_HOST_H_
#define KALVENOR_BENCH_NULL_HOST_H_

#include <cstdint>
#include <limits>
#include <string>

#include "kalvenor.h"

namespace kalvenor::bench {

struct NullHostCounts {
  int64_t logs = 0;
  int64_t calls = 0;
  int64_t bytes_received = 0;  // fnTraceReceived calls, one per byte
  int64_t blocks_sent = 0;
  int64_t stop_questions = 0;
  int64_t poll_results = 0;
  int32_t last_poll_result = -1;
};

class NullHost {
 public:
  NullHost();
  NullHost(const NullHost&) = delete;
  NullHost& operator=(const NullHost&) = delete;

  // The record for the driver; its texts point at the settings below.
  HostRecord* record();

  std::string server = "127.0.0.1";
  std::string path = "/";
  int32_t port = 80;
  int32_t interval = -1;  // below 0: the first pass polls at once

  // fnStopRequested answers "stop" from its stop_at_question-th call (from
  // 1) on, or once stop_after_polls poll results have been reported.
  int64_t stop_at_question = std::numeric_limits<int64_t>::max();
  int64_t stop_after_polls = std::numeric_limits<int64_t>::max();

  NullHostCounts counts;

 private:
  static int32_t KALVENOR_CALLBACK GetText(void* context, char* buffer, int32_t capacity);
  static int32_t KALVENOR_CALLBACK TraceReceived(void* context, const unsigned char* byte);
  static int32_t KALVENOR_CALLBACK TraceSent(void* context, const unsigned char* block,
                                             int32_t length);
  static int32_t KALVENOR_CALLBACK StopRequested(void* context);
  static int32_t KALVENOR_CALLBACK CallRecord(void* context, int32_t kind,
                                              const KalvenorDateTime* start_date,
                                              const KalvenorDateTime* start,
                                              const KalvenorDateTimeSpan* duration,
                                              const char* number, int32_t reserved, double amount,
                                              const char* called);
  static int32_t KALVENOR_CALLBACK Log(void* context, const KalvenorDateTime* time,
                                       const char* text);
  static int32_t KALVENOR_CALLBACK PollResult(void* context, int32_t result);

  HostRecord record_{};
};

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_NULL_HOST_H_
