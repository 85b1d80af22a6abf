// A host whose callbacks do next to nothing, for timing the driver alone and
// for runs too long to record. Each callback only bumps a counter, so that a
// benchmark or a test can check that the work really happened (every call
// delivered, every byte traced). Everything is inline: the trampolines that
// BindHost makes call straight into these counters.
#ifndef KALVENOR_TESTS_SUPPORT_NULL_HOST_H_
#define KALVENOR_TESTS_SUPPORT_NULL_HOST_H_

#include <cstdint>
#include <limits>
#include <string>

#include "kalvenor.h"
#include "tests/support/host_binding.h"

namespace kalvenor::testing {

struct NullHostCounts {
  int64_t logs = 0;
  int64_t calls = 0;
  int64_t bytes_received = 0;  // fnTraceReceived calls, one per byte
  int64_t blocks_sent = 0;
  int64_t stop_questions = 0;
  int64_t poll_results = 0;
  int32_t last_poll_result = -1;
};

class NullHost : public HostHandler, public HostSettings {
 public:
  // Settings: interval -1, so that every pass of the loop polls.
  NullHost() {
    interval = -1;
    BindHost(&record_, this);
  }
  NullHost(const NullHost&) = delete;
  NullHost& operator=(const NullHost&) = delete;

  // The record for the driver; its texts point at the settings.
  HostRecord* record() {
    ApplyTo(&record_);
    return &record_;
  }

  // fnStopRequested answers "stop" from its stop_at_question-th call (from
  // 1) on, or once stop_after_polls poll results have been reported.
  int64_t stop_at_question = std::numeric_limits<int64_t>::max();
  int64_t stop_after_polls = std::numeric_limits<int64_t>::max();

  NullHostCounts counts;

  // The callbacks, called through the record; each only counts.
  void OnTraceReceived(const unsigned char*) { ++counts.bytes_received; }
  void OnTraceSent(const unsigned char*, int32_t) { ++counts.blocks_sent; }
  bool OnStopRequested() {
    const int64_t question = ++counts.stop_questions;
    return question >= stop_at_question || counts.poll_results >= stop_after_polls;
  }
  void OnCallRecord(int32_t, const KalvenorDateTime&, const KalvenorDateTime&,
                    const KalvenorDateTimeSpan&, const char*, int32_t, double, const char*) {
    ++counts.calls;
  }
  void OnLog(const KalvenorDateTime&, const char*) { ++counts.logs; }
  void OnPollResult(int32_t result) {
    ++counts.poll_results;
    counts.last_poll_result = result;
  }

 protected:
  // A host built on this one binds the record to its own callbacks.
  template <class Handler>
  void BindTo(Handler* handler) {
    BindHost(&record_, handler);
  }

 private:
  HostRecord record_{};
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_NULL_HOST_H_
