// The check of a parsed call: which of its six pieces are usable, and which
// unusable pieces make the call invalid. One table holds the rule of every
// piece; the description shows each piece by it, and the verdict follows
// from it.
#ifndef KALVENOR_CALL_RECORDS_CALL_CHECK_H_
#define KALVENOR_CALL_RECORDS_CALL_CHECK_H_

#include <cstddef>

#include "call_records/parsed_call.h"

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

extern const CallPieceRule kCallPieceRules[kCallPieceCount];

struct CallVerdict {
  bool usable[kCallPieceCount];  // by CallPiece
  bool valid;
};

CallVerdict CheckCall(const ParsedCall& call);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_CHECK_H_
