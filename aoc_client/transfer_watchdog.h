// The transfer's watchdog: libcurl's progress callback, which ends a
// transfer that runs too long or that the host asks to stop.
#ifndef KALVENOR_AOC_CLIENT_TRANSFER_WATCHDOG_H_
#define KALVENOR_AOC_CLIENT_TRANSFER_WATCHDOG_H_

namespace kalvenor {

// The longest a transfer may run, in whole minutes.
inline constexpr int kTransferLimitMinutes = 3;

// CURLOPT_PROGRESSFUNCTION with a ProgressContext as its data: 1 aborts the
// transfer when it has run for more than 3 whole minutes or the host asks to
// stop, 0 lets it go on.
int fnProgressFunc(void* context, double download_total, double download_now,
                   double upload_total, double upload_now);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_TRANSFER_WATCHDOG_H_
