// Calls into the host's callback table. Every call goes through here so that
// a slot the host left NULL is passed over instead of crashing its process.
#ifndef KALVENOR_PLATFORM_HOST_CALLS_H_
#define KALVENOR_PLATFORM_HOST_CALLS_H_

#include <cstddef>
#include <cstdint>

#include "kalvenor.h"

namespace kalvenor {

inline void HostLog(const HostRecord* host, const KalvenorDateTime& time, const char* text) {
  if (host->fnLog != nullptr) host->fnLog(host->pContext, &time, text);
}

// A missing stop callback answers "stop", so Run always has a way out.
inline bool HostStopRequested(const HostRecord* host) {
  return host->fnStopRequested == nullptr || host->fnStopRequested(host->pContext) != 0;
}

inline void HostPollResult(const HostRecord* host, int32_t result) {
  if (host->fnPollResult != nullptr) host->fnPollResult(host->pContext, result);
}

inline void HostGetUser(const HostRecord* host, char* buffer, int32_t capacity) {
  if (host->fnGetUser != nullptr) host->fnGetUser(host->pContext, buffer, capacity);
}

inline void HostGetPassword(const HostRecord* host, char* buffer, int32_t capacity) {
  if (host->fnGetPassword != nullptr) host->fnGetPassword(host->pContext, buffer, capacity);
}

inline void HostTraceSent(const HostRecord* host, const unsigned char* block, int32_t length) {
  if (host->fnTraceSent != nullptr) host->fnTraceSent(host->pContext, block, length);
}

inline void HostCallRecord(const HostRecord* host, const KalvenorDateTime& start_date,
                           const KalvenorDateTime& start, const KalvenorDateTimeSpan& duration,
                           const char* number, double amount, const char* called) {
  if (host->fnCallRecord != nullptr) {
    host->fnCallRecord(host->pContext, KALVENOR_CALL_KIND, &start_date, &start, &duration, number,
                       KALVENOR_CALL_RESERVED, amount, called);
  }
}

// A host text setting: the characters up to the NUL, or empty for NULL.
inline const char* HostText(const char* text) { return text != nullptr ? text : ""; }

}  // namespace kalvenor

#endif  // KALVENOR_PLATFORM_HOST_CALLS_H_
