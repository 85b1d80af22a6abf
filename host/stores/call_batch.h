// The calls of a poll that wait to be stored: bounded in calls and bytes,
// each key at most once, so that one batch is one statement's work.
#ifndef KALVENOR_HOST_CALL_BATCH_H_
#define KALVENOR_HOST_CALL_BATCH_H_

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/stores/call_row.h"
#include "host/stores/call_store.h"

namespace kalvenor::host {

struct CallBatch {
  std::vector<CallRow> calls;
  std::unordered_set<std::string> keys;
  size_t bytes = 0;

  // False, and nothing added, when the call's key is in the batch already.
  bool Add(const CallRow& call);
  bool Full() const { return calls.size() >= kBatchCalls || bytes >= kBatchBytes; }
  void Clear();
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_BATCH_H_
