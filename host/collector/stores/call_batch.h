// The calls of a poll that wait to be stored: bounded in calls and bytes,
// each key at most once, so that one batch is one statement's work.
#ifndef KALVENOR_HOST_CALL_BATCH_H_
#define KALVENOR_HOST_CALL_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/reference/events/call_row.h"
#include "host/collector/stores/call_store.h"

namespace kalvenor::host {

struct CallBatch {
  std::vector<CallRow> calls;
  size_t bytes = 0;
  BatchBounds bounds;

  // False, and nothing added, when the call's key is in the batch already.
  bool Add(const CallRow& call);
  bool Full() const { return calls.size() >= bounds.calls || bytes >= bounds.bytes; }
  void Clear();

 private:
  // The keys as an open-addressing table of positions in calls (plus one;
  // 0 is a free slot), compared field by field: no key text is built and
  // nothing is allocated per call.
  void Rebuild(size_t slots);
  std::vector<uint32_t> slots_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_BATCH_H_
