// The check of a parsed call: which of its six pieces are usable, and which
// unusable pieces make the call invalid. One table holds the rule of every
// piece; the description shows each piece by it, and the verdict follows
// from it.
#ifndef KALVENOR_CALL_RECORDS_CALL_CHECK_H_
#define KALVENOR_CALL_RECORDS_CALL_CHECK_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "call_records/parsed_call.h"
#include "platform/types/text.h"

namespace kalvenor {

// The pieces, in the order the description shows them.
enum class CallPiece { kNumber, kCalled, kStart, kEnd, kDuration, kAmount };
inline constexpr size_t kCallPieceCount = 6;

struct CallPieceRule {
  CallPiece piece;
  // When the piece's value is usable:
  //  number, called number: the text up to its first NUL byte is not empty;
  //  start, end, duration: the value's status is valid;
  //  amount: a finite number from 0 on.
  bool (*usable)(const ParsedCall& call);
  // Whether an unusable value makes the call invalid: every piece's does,
  // except the end's, which is only shown.
  bool invalid_when_unusable;
};

namespace check_rules {
inline bool TextUsable(std::string_view text) { return !platform::EmptyUpToNul(text); }
inline bool StatusUsable(int32_t status) { return status == KALVENOR_STATUS_VALID; }
inline bool NumberUsable(const ParsedCall& call) { return TextUsable(call.number); }
inline bool CalledUsable(const ParsedCall& call) { return TextUsable(call.called); }
inline bool StartUsable(const ParsedCall& call) { return StatusUsable(call.start.value.nStatus); }
inline bool EndUsable(const ParsedCall& call) { return StatusUsable(call.end.value.nStatus); }
inline bool DurationUsable(const ParsedCall& call) { return StatusUsable(call.duration.nStatus); }
inline bool AmountUsable(const ParsedCall& call) { return std::isfinite(call.amount) && call.amount >= 0.0; }
}  // namespace check_rules

inline constexpr CallPieceRule kCallPieceRules[kCallPieceCount] = {
    {CallPiece::kNumber, &check_rules::NumberUsable, true},
    {CallPiece::kCalled, &check_rules::CalledUsable, true},
    {CallPiece::kStart, &check_rules::StartUsable, true},
    {CallPiece::kEnd, &check_rules::EndUsable, false},
    {CallPiece::kDuration, &check_rules::DurationUsable, true},
    {CallPiece::kAmount, &check_rules::AmountUsable, true},
};

struct CallVerdict {
  bool usable[kCallPieceCount];  // by CallPiece
  bool valid;
};

// Inline, so that the loop over the constant table folds into six tests.
inline CallVerdict CheckCall(const ParsedCall& call) {
  CallVerdict verdict{};
  verdict.valid = true;
  for (const CallPieceRule& rule : kCallPieceRules) {
    const bool usable = rule.usable(call);
    verdict.usable[static_cast<size_t>(rule.piece)] = usable;
    if (!usable && rule.invalid_when_unusable) verdict.valid = false;
  }
  return verdict;
}

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_CHECK_H_
