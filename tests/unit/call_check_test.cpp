/*
 * Holds CheckCall to its rules for the separate pieces of a parsed call and for the verdict drawn
 * from them. The tests start from a ParsedCall, either the good one of UsableCall or an empty one,
 * and read back the verdict's valid flag and its usable array, which is indexed by CallPiece. The
 * end time is the one piece whose failure leaves the call valid; a bad number, called number,
 * start, duration or amount makes it invalid.
 */
#include "call_records/call_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kalvenor {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

DateTimeField ValidTime() { return DateTimeField{platform::DateTimeFromParts(2026, 12, 1, 8, 15, 30), {}}; }

// Start and end are the same instant while the duration is 0.01 of a day, 14 minutes 24 seconds,
// and the call must still pass: the pieces are not held against one another.
ParsedCall UsableCall() {
  ParsedCall call;
  call.start = ValidTime();
  call.end = ValidTime();
  call.number = "385123";
  call.called = "0987";
  call.duration = KalvenorDateTimeSpan{0.01, KALVENOR_STATUS_VALID};
  call.amount = 2.5;
  return call;
}

// One piece spoilt at a time: that piece alone is unusable, and the call is
// invalid unless the piece is the end.
TEST(CallCheckTest, EachPieceAloneDecidesByItsRule) {
  // The explicit length of 3 keeps the bytes behind the leading NUL, and the split literal stops
  // \012 from being read as one octal escape.
  const std::string nul_first("\0" "12", 3);
  const struct {
    const char* name;
    // Only lambdas without captures convert to a plain function pointer, so the text with the
    // leading NUL comes in as an argument; the rows that need no text ignore it.
    void (*spoil)(ParsedCall*, const std::string&);
    CallPiece piece;
    bool valid;
  } cases[] = {
      {"number empty", [](ParsedCall* c, const std::string&) { c->number = ""; }, CallPiece::kNumber, false},
      {"number starts with NUL", [](ParsedCall* c, const std::string& t) { c->number = t; }, CallPiece::kNumber, false},
      {"called empty", [](ParsedCall* c, const std::string&) { c->called = ""; }, CallPiece::kCalled, false},
      {"called starts with NUL", [](ParsedCall* c, const std::string& t) { c->called = t; }, CallPiece::kCalled, false},
      {"start null", [](ParsedCall* c, const std::string&) { c->start.value.nStatus = KALVENOR_STATUS_NULL; },
       CallPiece::kStart, false},
      {"start invalid", [](ParsedCall* c, const std::string&) { c->start.value.nStatus = KALVENOR_STATUS_INVALID; },
       CallPiece::kStart, false},
      {"end null", [](ParsedCall* c, const std::string&) { c->end.value.nStatus = KALVENOR_STATUS_NULL; },
       CallPiece::kEnd, true},
      {"end invalid", [](ParsedCall* c, const std::string&) { c->end.value.nStatus = KALVENOR_STATUS_INVALID; },
       CallPiece::kEnd, true},
      {"duration null", [](ParsedCall* c, const std::string&) { c->duration.nStatus = KALVENOR_STATUS_NULL; },
       CallPiece::kDuration, false},
      {"amount negative", [](ParsedCall* c, const std::string&) { c->amount = -0.01; }, CallPiece::kAmount, false},
      {"amount NaN", [](ParsedCall* c, const std::string&) { c->amount = kNan; }, CallPiece::kAmount, false},
      {"amount infinite", [](ParsedCall* c, const std::string&) { c->amount = kInf; }, CallPiece::kAmount, false},
  };
  for (const auto& c : cases) {
    ParsedCall call = UsableCall();
    c.spoil(&call, nul_first);
    const CallVerdict verdict = CheckCall(call);
    EXPECT_EQ(verdict.valid, c.valid) << c.name;
    for (size_t piece = 0; piece < kCallPieceCount; ++piece) {
      // Checks both directions at once: the spoilt piece must be unusable and all the others must
      // stay usable, so one bad piece may not spoil its neighbours.
      EXPECT_EQ(verdict.usable[piece], piece != static_cast<size_t>(c.piece)) << c.name << ", piece " << piece;
    }
  }
}

TEST(CallCheckTest, UsableValuesAtTheirEdges) {
  ParsedCall call = UsableCall();
  call.number = std::string_view("1\0", 2);  // not empty up to its NUL
  call.amount = 0.0;                          // from 0 on
  call.duration = KalvenorDateTimeSpan{-1.0, KALVENOR_STATUS_VALID};  // any valid span
  const CallVerdict verdict = CheckCall(call);
  EXPECT_TRUE(verdict.valid);
  for (size_t piece = 0; piece < kCallPieceCount; ++piece) EXPECT_TRUE(verdict.usable[piece]) << "piece " << piece;
}

TEST(CallCheckTest, NothingUsableIsInvalid) {
  const CallVerdict verdict = CheckCall(ParsedCall{});
  EXPECT_FALSE(verdict.valid);
  // A parsed call that the line did not reach: null times and span, empty
  // numbers; its amount 0 is usable.
  for (size_t piece = 0; piece < kCallPieceCount; ++piece) {
    EXPECT_EQ(verdict.usable[piece], piece == static_cast<size_t>(CallPiece::kAmount)) << "piece " << piece;
  }
}

}  // namespace
}  // namespace kalvenor
