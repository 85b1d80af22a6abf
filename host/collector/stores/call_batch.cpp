#include "host/collector/stores/call_batch.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace kalvenor::host {
namespace {

// At most half of the slots are taken, so a search ends soon: a power of
// two of at least twice the bound (and at least 16,384).
size_t FirstSlots(size_t calls) {
  size_t slots = 2 * 8192;
  while (slots < 2 * calls) slots *= 2;
  return slots;
}

size_t KeyHash(const CallRow& call) {
  const std::hash<std::string_view> text;
  size_t hash = text(call.number);
  hash = hash * 31 + text(call.called);
  hash = hash * 31 + text(call.start);
  return hash * 31 + std::hash<int64_t>()(call.duration_seconds);
}

bool SameKey(const CallRow& a, const CallRow& b) {
  return a.duration_seconds == b.duration_seconds && a.number == b.number && a.called == b.called &&
         a.start == b.start;
}

}  // namespace

void CallBatch::Rebuild(size_t slots) {
  slots_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < calls.size(); ++i) {
    size_t at = KeyHash(calls[i]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

bool CallBatch::Add(const CallRow& call) {
  if (slots_.empty()) Rebuild(FirstSlots(bounds.calls));
  if (2 * (calls.size() + 1) > slots_.size()) Rebuild(2 * slots_.size());
  if (calls.capacity() == 0) calls.reserve(bounds.calls);
  const size_t mask = slots_.size() - 1;
  size_t at = KeyHash(call) & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    if (SameKey(calls[slots_[at] - 1], call)) return false;
  }
  slots_[at] = static_cast<uint32_t>(calls.size() + 1);
  calls.push_back(call);
  // The key's texts, the duration's digits and the row's own size.
  bytes += call.number.size() + call.called.size() + call.start.size() + 24 + 32;
  return true;
}

void CallBatch::Clear() {
  calls.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
  bytes = 0;
}

}  // namespace kalvenor::host
