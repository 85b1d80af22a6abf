// The trace forwarding: libcurl's debug callback, which hands the raw HTTP
// conversation to the host's trace slots.
#ifndef KALVENOR_AOC_CLIENT_TRACE_FORWARDING_H_
#define KALVENOR_AOC_CLIENT_TRACE_FORWARDING_H_

#include <cstddef>

#include <curl/curl.h>

namespace kalvenor {

// CURLOPT_DEBUGFUNCTION with the cycle's TraceContext as its data: forwards
// incoming bytes one by one and outgoing blocks whole to the host's trace,
// with credentials masked across the outgoing header blocks. Always 0.
int fnDebugFunc(CURL* handle, curl_infotype type, char* data, size_t size, void* trace_context);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_TRACE_FORWARDING_H_
