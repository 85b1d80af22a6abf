// The transfer monitor: the watchdog (progress callback) and the trace
// forwarding (debug callback).
#ifndef KALVENOR_AOC_CLIENT_TRANSFER_MONITOR_H_
#define KALVENOR_AOC_CLIENT_TRANSFER_MONITOR_H_

#include <cstddef>

#include <curl/curl.h>

namespace kalvenor {

// The longest a transfer may run, in whole minutes.
inline constexpr int kTransferLimitMinutes = 3;

// CURLOPT_PROGRESSFUNCTION with a ProgressContext as its data: 1 aborts the
// transfer when it has run for more than 3 whole minutes or the host asks to
// stop, 0 lets it go on.
int fnProgressFunc(void* context, double download_total, double download_now,
                   double upload_total, double upload_now);

// CURLOPT_DEBUGFUNCTION with the cycle's TraceContext as its data: forwards
// incoming bytes one by one and outgoing blocks whole to the host's trace,
// with credentials masked across the outgoing header blocks. Always 0.
int fnDebugFunc(CURL* handle, curl_infotype type, char* data, size_t size, void* trace_context);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_TRANSFER_MONITOR_H_
