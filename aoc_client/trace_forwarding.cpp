#include "aoc_client/trace_forwarding.h"

#include <limits>
#include <string>

#include "aoc_client/header_mask.h"
#include "aoc_client/trace_context.h"
#include "platform/host_calls.h"

namespace kalvenor {
namespace {

int32_t TraceLength(size_t size) {
  return size > static_cast<size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(size);
}

// One host call per byte, each with a pointer to a copy of that byte. The
// callback and its context are read once per block.
void ForwardReceived(const HostRecord* host, const char* data, size_t size) {
  const KalvenorTraceReceivedFn trace = host->fnTraceReceived;
  if (trace == nullptr) return;
  void* const context = host->pContext;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char copy = static_cast<unsigned char>(data[i]);
    trace(context, &copy);
  }
}

void ForwardSent(const HostRecord* host, const char* data, size_t size) {
  HostTraceSent(host, reinterpret_cast<const unsigned char*>(data), TraceLength(size));
}

// The block with its credentials masked, as one host call. A block that
// cannot be copied for lack of memory is not shown at all, but the masking
// still follows it, so the blocks after it are masked in their right place.
void ForwardSentHeaders(TraceContext* context, const char* data, size_t size) {
  std::string masked;
  try {
    masked.resize(size);
  } catch (...) {
    MaskCredentialHeaders(&context->header_mask, data, size, nullptr);
    return;
  }
  MaskCredentialHeaders(&context->header_mask, data, size, masked.data());
  ForwardSent(context->pHost, masked.data(), masked.size());
}

}  // namespace

int fnDebugFunc(CURL*, curl_infotype type, char* data, size_t size, void* trace_data) {
  auto* context = static_cast<TraceContext*>(trace_data);
  const HostRecord* host = context->pHost;
  try {
    switch (type) {
      case CURLINFO_HEADER_IN:
      case CURLINFO_DATA_IN:
      case CURLINFO_SSL_DATA_IN:
        ForwardReceived(host, data, size);
        break;
      case CURLINFO_HEADER_OUT:
        ForwardSentHeaders(context, data, size);
        break;
      case CURLINFO_DATA_OUT:
      case CURLINFO_SSL_DATA_OUT:
        ForwardSent(host, data, size);
        break;
      default:
        break;
    }
  } catch (...) {
    // Tracing never fails a transfer.
  }
  return 0;
}

}  // namespace kalvenor
