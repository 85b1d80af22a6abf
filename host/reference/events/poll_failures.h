// The writes that failed in one poll, each with its file and cause. A
// failure is logged the first time it shows in a poll; the poll's summary
// then names every one of them, and the poll fails.
#ifndef KALVENOR_HOST_EVENTS_POLL_FAILURES_H_
#define KALVENOR_HOST_EVENTS_POLL_FAILURES_H_

#include <string>
#include <vector>

#include "host/reference/events/host_lines.h"

namespace kalvenor::host {

class PollFailures {
 public:
  explicit PollFailures(HostLines* log) : log_(log) {}

  // Logs text unless this poll has recorded it already.
  void Record(const std::string& text);
  // The next poll starts without any.
  void Clear() { texts_.clear(); }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  HostLines* log_;
  std::vector<std::string> texts_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EVENTS_POLL_FAILURES_H_
