// The closing steps for a parsed call: judge it, log it and, when valid,
// hand it to the host.
#ifndef KALVENOR_CALL_RECORDS_CALL_DELIVERY_H_
#define KALVENOR_CALL_RECORDS_CALL_DELIVERY_H_

#include <string>
#include <string_view>

#include "call_records/parsed_call.h"
#include "kalvenor.h"

namespace kalvenor {

// Every message carries `entry_time`, the time the line arrived; the amount
// is shown with `decimal_point`, the locale's. `buffer` is the caller's,
// reused for the description and the messages; what it holds before and
// after means nothing.
void FinishCall(HostRecord* host, const ParsedCall& call, std::string_view raw_line,
                const KalvenorDateTime& entry_time, std::string_view decimal_point,
                std::string* buffer);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DELIVERY_H_
