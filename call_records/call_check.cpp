/*
 * Judges a parsed call by running each row of one rule table over it, where a row pairs a piece
 * with a predicate on that piece's own field. The flags are stored by enum value, so a reader
 * finds a piece without relying on row order.
 */
#include "call_records/call_check.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/types/text.h"

namespace kalvenor {
namespace {

bool TextUsable(std::string_view text) { return !platform::EmptyUpToNul(text); }
bool StatusUsable(int32_t status) { return status == KALVENOR_STATUS_VALID; }

bool NumberUsable(const ParsedCall& call) { return TextUsable(call.number); }
bool CalledUsable(const ParsedCall& call) { return TextUsable(call.called); }
bool StartUsable(const ParsedCall& call) { return StatusUsable(call.start.value.nStatus); }
bool EndUsable(const ParsedCall& call) { return StatusUsable(call.end.value.nStatus); }
bool DurationUsable(const ParsedCall& call) { return StatusUsable(call.duration.nStatus); }
// NaN and both infinities fail isfinite; -0.0 passes because it compares equal to 0.0.
bool AmountUsable(const ParsedCall& call) { return std::isfinite(call.amount) && call.amount >= 0.0; }

}  // namespace

const CallPieceRule kCallPieceRules[kCallPieceCount] = {
    {CallPiece::kNumber, &NumberUsable, true},     {CallPiece::kCalled, &CalledUsable, true},
    {CallPiece::kStart, &StartUsable, true},       {CallPiece::kEnd, &EndUsable, false},
    {CallPiece::kDuration, &DurationUsable, true}, {CallPiece::kAmount, &AmountUsable, true},
};

CallVerdict CheckCall(const ParsedCall& call) {
  CallVerdict verdict{};
  verdict.valid = true;
  for (const CallPieceRule& rule : kCallPieceRules) {
    const bool usable = rule.usable(call);
    verdict.usable[static_cast<size_t>(rule.piece)] = usable;
    // The loop goes on after a failure, since the description needs the flag of each later piece
    // too.
    if (!usable && rule.invalid_when_unusable) verdict.valid = false;
  }
  return verdict;
}

}  // namespace kalvenor
