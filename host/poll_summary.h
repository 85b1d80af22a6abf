// What the host counts during one poll, and the line it logs after it.
#ifndef KALVENOR_HOST_POLL_SUMMARY_H_
#define KALVENOR_HOST_POLL_SUMMARY_H_

#include <cstdint>
#include <string>

namespace kalvenor::host {

struct PollStats {
  int64_t lines_received = 0;   // "Primljen je paket podataka: " messages
  int64_t calls_delivered = 0;  // fnCallRecord calls
  int64_t invalid_lines = 0;    // "Primljen je razgovor s neispravnim podacima: " messages
  int64_t stored_new = 0;       // calls the database did not hold yet
  int64_t stored_existing = 0;  // calls it already held
};

// "poll N succeeded: L lines received, C calls delivered, I invalid, D dropped
// [, X new, Y already stored], S.SS s". Dropped lines are the received ones
// that were neither delivered nor invalid (their flag field was not false).
std::string FormatPollSummary(int poll_number, int32_t result, const PollStats& stats, bool with_db,
                              double seconds);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_POLL_SUMMARY_H_
