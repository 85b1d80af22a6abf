/*
 * Collects calls in the order added, refusing repeated keys.
 */
#include "host/stores/call_batch.h"

namespace kalvenor::host {

bool CallBatch::Add(const CallRow& call) {
  std::string key = call.number;
  // The NUL keeps "12","3" apart from "1","23".
  key.push_back('\0');
  key += call.called;
  key.push_back('\0');
  key += call.start;
  key.push_back('\0');
  key += std::to_string(call.duration_seconds);
  // Taken before the move, which may empty key.
  const size_t size = key.size();
  if (!keys.insert(std::move(key)).second) return false;
  calls.push_back(call);
  bytes += size + 32;
  return true;
}

void CallBatch::Clear() {
  calls.clear();
  keys.clear();
  bytes = 0;
}

}  // namespace kalvenor::host
