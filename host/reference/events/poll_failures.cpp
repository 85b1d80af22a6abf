/*
 * Gathers failure texts in first-seen order, matching repeats by their exact text.
 */
#include "host/reference/events/poll_failures.h"

#include <algorithm>

namespace kalvenor::host {

void PollFailures::Record(const std::string& text) {
  if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
  // Stored before logging, so the failure stays recorded even if HostMessage throws.
  texts_.push_back(text);
  log_->HostMessage("kalvenor-host: " + text);
}

}  // namespace kalvenor::host
