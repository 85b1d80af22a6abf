// The watchdog's record for one request cycle.
#ifndef KALVENOR_AOC_CLIENT_PROGRESS_CONTEXT_H_
#define KALVENOR_AOC_CLIENT_PROGRESS_CONTEXT_H_

#include "kalvenor.h"

namespace kalvenor {

struct ProgressContext {
  const KalvenorDateTime* pStart = nullptr;  // the transfer's start stamp
  HostRecord* pHost = nullptr;
};

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_PROGRESS_CONTEXT_H_
