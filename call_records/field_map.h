// The AOC line format: which "|"-separated field holds which value. This is
// the one place the format is written down.
#ifndef KALVENOR_CALL_RECORDS_FIELD_MAP_H_
#define KALVENOR_CALL_RECORDS_FIELD_MAP_H_

#include <cstddef>
#include <iterator>

namespace kalvenor {

enum class CallField {
  kStart,     // date-time text
  kEnd,       // date-time text
  kCalled,    // text, taken whole
  kNumber,    // text; the prefix is removed afterwards
  kFlag,      // must read "false", letter case ignored, or the line is dropped
  kDuration,  // minutes, or minutes ":" seconds
  kAmount,    // decimal number with its separators exchanged
};

struct FieldMapEntry {
  int field;  // field k lies between the k-th and the (k+1)-th "|"
  CallField value;
};

inline constexpr FieldMapEntry kFieldMap[] = {
    {3, CallField::kStart},   {4, CallField::kEnd},       {12, CallField::kCalled},
    {13, CallField::kNumber}, {22, CallField::kFlag},     {23, CallField::kDuration},
    {25, CallField::kAmount},
};

static_assert(
    [] {
      for (size_t i = 1; i < std::size(kFieldMap); ++i) {
        if (kFieldMap[i - 1].field >= kFieldMap[i].field) return false;
      }
      return true;
    }(),
    "the field table must run in the order of the fields, so that the flag is "
    "tested before the fields behind it are read");

// The last field that is read; nothing behind it matters.
inline constexpr int kLastMappedField = kFieldMap[std::size(kFieldMap) - 1].field;

// Fixed positions of the components in a date-time text.
struct DateTimeComponent {
  int position;
  int length;
};
inline constexpr DateTimeComponent kYear = {0, 4};
inline constexpr DateTimeComponent kMonth = {5, 2};
inline constexpr DateTimeComponent kDay = {8, 2};
inline constexpr DateTimeComponent kHour = {11, 2};
inline constexpr DateTimeComponent kMinute = {14, 2};
inline constexpr DateTimeComponent kSecond = {17, 2};

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_FIELD_MAP_H_
