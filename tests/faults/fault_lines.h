// Numbered AOC lines for the fault tests: line i carries i in its number, so
// a host can tell from each call it receives whether any call came twice,
// out of order or not at all. The texts the tests expect come from
// tests/support/expected_texts.h.
#ifndef KALVENOR_TESTS_FAULTS_FAULT_LINES_H_
#define KALVENOR_TESTS_FAULTS_FAULT_LINES_H_

#include <cstdint>
#include <string>

#include "tests/support/expected_texts.h"

namespace kalvenor::faults {

inline constexpr char kPrefix[] = "385";

using testing::FailureMessage;
using testing::kCheck;
using testing::kDone;
using testing::kInvalidHead;
using testing::kPacketHead;
using testing::kStopped;
using testing::kUnloading;
using testing::kValidHead;

// Whether line i is a valid call. Every tenth line is not: it is dropped by
// its flag, or lacks its called number, or ends before its duration.
bool IsValid(int64_t i);

// Whether line i is dropped by its flag (logged once, nothing more).
bool IsDropped(int64_t i);

// Line i of a body, without its line end, made by the support library's
// line builder. The number is "385" and i in nine digits; the amount is
// i % 1000 hundredths, written with a decimal comma (which the driver reads
// under a decimal-point locale).
std::string NumberedLine(int64_t i);

// The number a valid line i reaches the host with (its prefix stripped).
std::string DeliveredNumber(int64_t i);
// The amount of a valid line i, in hundredths.
int64_t DeliveredHundredths(int64_t i);

}  // namespace kalvenor::faults

#endif  // KALVENOR_TESTS_FAULTS_FAULT_LINES_H_
