// The trace forwarding's record for one request cycle: the host to show the
// conversation to, and where the masking stands in the outgoing header text.
#ifndef KALVENOR_AOC_CLIENT_TRACE_CONTEXT_H_
#define KALVENOR_AOC_CLIENT_TRACE_CONTEXT_H_

#include "aoc_client/header_mask.h"
#include "kalvenor.h"

namespace kalvenor {

struct TraceContext {
  HostRecord* pHost = nullptr;
  HeaderMaskState header_mask;  // carried from one outgoing header block to the next
};

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_TRACE_CONTEXT_H_
