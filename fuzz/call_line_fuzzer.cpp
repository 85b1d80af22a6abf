// ParseCallLine and DescribeCall over hostile lines.
//
// Input: the first byte chooses the locale (bit 7: a decimal-comma locale
// when one is installed) and the length of the prefix (bits 0 to 6); the
// prefix bytes follow, and the rest is the line. Every run checks the whole
// conversation with the host against a plain reading of the line: the raw
// line logged first, the flag test, the six values taken from the right
// fields, the prefix strip, the description, and the call handed over only
// when it is valid, with the values it was read with.
//
// What it catches, plainly: the expected values are read with the driver's
// own field readers (ReadDateTimeText, ReadDurationText, ReadAmountText) and
// described with its own DescribeCall, so a wrong reading of a field is NOT
// caught here (tests/unit/field_readers_test.cpp and call_description_test.cpp
// check those against values of their own). This target checks the wiring
// around them on any bytes: which field feeds which value, the field
// splitting at "|", the flag test, the prefix strip, the messages and their
// order, the NUL cuts, that a call is handed over exactly when it is valid
// and with the values it was read with; and that nothing crashes, leaks or
// trips a sanitizer. The date-time read back (DateTimeToParts of the test
// support) is the one independent check of the readers' values.
//
// A second pass hands DescribeCall arbitrary values (any double, any status)
// taken from the same bytes; there the layout of the description is checked
// against labels written out here.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "call_records/call_description.h"
#include "call_records/call_line_parser.h"
#include "call_records/field_readers.h"
#include "fuzz/fuzz_check.h"
#include "platform/types/date_time.h"
#include "platform/types/text.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"
#include "tests/support/date_time_reader.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::fuzz {
namespace {

constexpr const char* kPacket = testing::kPacketHead;
constexpr const char* kValid = testing::kValidHead;
constexpr const char* kInvalid = testing::kInvalidHead;

// Field k (k >= 1) lies between the k-th and the (k+1)-th "|".
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;  // fields[0] stands for field 0, never read
  size_t start = line.find('|');
  if (start == std::string_view::npos) return fields;
  fields.push_back({});
  for (;;) {
    const size_t end = line.find('|', start + 1);
    if (end == std::string_view::npos) break;
    fields.push_back(line.substr(start + 1, end - start - 1));
    start = end;
  }
  return fields;
}

bool Has(const std::vector<std::string_view>& fields, size_t k) { return k < fields.size(); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameValue(const KalvenorDateTime& a, const KalvenorDateTime& b) {
  return SameBits(a.dValue, b.dValue) && a.nStatus == b.nStatus;
}

void CheckParse(std::string_view line, std::string_view prefix) {
  testing::RecordingHost host;
  std::string buffer = "left over from an earlier line";
  ParseCallLine(host.record(), std::string(line), std::string(prefix), &buffer);
  const std::vector<std::string> logs = host.Logs();
  const std::vector<testing::RecordedCall> calls = host.Calls();

  FUZZ_CHECK(!logs.empty());
  FUZZ_CHECK(logs[0] == UpToNul(std::string(kPacket) + std::string(line)));

  const std::vector<std::string_view> fields = Fields(line);
  auto field = [&](size_t k) { return platform::Trim(fields[k]); };
  if (Has(fields, 22) && !platform::EqualsIgnoreCase(field(22), "false")) {
    FUZZ_CHECK(logs.size() == 1);  // dropped after its first message
    FUZZ_CHECK(calls.empty());
    return;
  }

  const DateTimeField start = Has(fields, 3) ? ReadDateTimeText(field(3)) : DateTimeField{};
  const DateTimeField end = Has(fields, 4) ? ReadDateTimeText(field(4)) : DateTimeField{};
  // The description shows the parts read: they are what reading the value
  // back gives.
  for (const DateTimeField* read : {&start, &end}) {
    platform::DateParts back;
    if (read->value.nStatus != KALVENOR_STATUS_VALID) continue;
    FUZZ_CHECK(testing::DateTimeToParts(read->value, &back));
    FUZZ_CHECK(back.year == read->parts.year && back.month == read->parts.month && back.day == read->parts.day &&
               back.hour == read->parts.hour && back.minute == read->parts.minute &&
               back.second == read->parts.second);
  }
  const std::string called(Has(fields, 12) ? field(12) : std::string_view());
  std::string number(Has(fields, 13) ? field(13) : std::string_view());
  const KalvenorDateTimeSpan duration =
      Has(fields, 23) ? ReadDurationText(field(23)) : platform::NullSpan();
  const std::string_view point = platform::LocaleDecimalPoint();
  const double amount =
      Has(fields, 25) ? ReadAmountText(field(25), DecimalCommaInUse(point), platform::SeparatorOf(point)) : 0.0;
  // Number and called number count as the host receives them, up to a NUL.
  if (!prefix.empty() && UpToNul(number).size() > prefix.size() &&
      platform::EqualsIgnoreCase(std::string_view(number).substr(0, prefix.size()), prefix)) {
    number.erase(0, prefix.size());
  }

  const bool valid = !UpToNul(number).empty() && !UpToNul(called).empty() &&
                     start.value.nStatus == KALVENOR_STATUS_VALID &&
                     duration.nStatus == KALVENOR_STATUS_VALID && std::isfinite(amount) &&
                     amount >= 0.0;
  std::string description;
  FUZZ_CHECK(DescribeCall(ParsedCall{start, end, called, number, duration, amount}, point, &description) == valid);

  if (!valid) {
    FUZZ_CHECK(logs.size() == 3);
    FUZZ_CHECK(logs[1] == UpToNul(kInvalid + description));
    FUZZ_CHECK(logs[2] == "(" + UpToNul(line) + ")");
    FUZZ_CHECK(calls.empty());
    return;
  }
  FUZZ_CHECK(logs.size() == 2);
  FUZZ_CHECK(logs[1] == UpToNul(kValid + description));
  FUZZ_CHECK(calls.size() == 1);
  const testing::RecordedCall& call = calls[0];
  FUZZ_CHECK(call.kind == 105 && call.reserved == 0);
  FUZZ_CHECK(call.number == UpToNul(number));
  FUZZ_CHECK(call.called == UpToNul(called));
  FUZZ_CHECK(SameValue(call.start, start.value));
  FUZZ_CHECK(SameBits(call.duration.dValue, duration.dValue) &&
             call.duration.nStatus == KALVENOR_STATUS_VALID);
  FUZZ_CHECK(SameBits(call.amount, amount));
  platform::DateParts day;
  platform::DateParts at;
  FUZZ_CHECK(testing::DateTimeToParts(call.start_date, &day));
  FUZZ_CHECK(testing::DateTimeToParts(call.start, &at));
  FUZZ_CHECK(day.year == at.year && day.month == at.month && day.day == at.day);
  FUZZ_CHECK(day.hour == 0 && day.minute == 0 && day.second == 0);
}

// Reads a value of type T from the bytes, or zero when they run out.
template <typename T>
T Take(std::string_view* bytes) {
  T value{};
  const size_t n = bytes->size() < sizeof value ? bytes->size() : sizeof value;
  std::memcpy(&value, bytes->data(), n);
  bytes->remove_prefix(n);
  return value;
}

// DescribeCall with arbitrary values: every piece present, in order, and
// the result as the rules say.
void CheckDescribe(std::string_view bytes) {
  // Any value and any parts, also parts that no date has.
  auto take_field = [&bytes] {
    DateTimeField field;
    field.value = {Take<double>(&bytes), Take<int32_t>(&bytes) % 4};
    for (int* part : {&field.parts.year, &field.parts.month, &field.parts.day, &field.parts.hour,
                      &field.parts.minute, &field.parts.second}) {
      *part = Take<int32_t>(&bytes);
    }
    return field;
  };
  const DateTimeField start = take_field();
  const DateTimeField end = take_field();
  KalvenorDateTimeSpan duration{Take<double>(&bytes), Take<int32_t>(&bytes) % 4};
  const double amount = Take<double>(&bytes);
  const size_t split = bytes.size() / 2;
  const std::string_view number = bytes.substr(0, split);
  const std::string_view called = bytes.substr(split);

  std::string description = "left over from before";
  const bool valid =
      DescribeCall(ParsedCall{start, end, called, number, duration, amount}, ".", &description);
  const bool expected = !UpToNul(std::string(number)).empty() && !UpToNul(std::string(called)).empty() &&
                        start.value.nStatus == 0 &&
                        duration.nStatus == 0 && std::isfinite(amount) && amount >= 0.0;
  FUZZ_CHECK(valid == expected);

  const std::string head =
      UpToNul(std::string(number)).empty() ? "Broj: ???" : "Broj: '" + std::string(number) + "'";
  FUZZ_CHECK(description.compare(0, head.size(), head) == 0);
  std::string_view rest = std::string_view(description).substr(head.size());
  const std::string second =
      UpToNul(std::string(called)).empty() ? ", Pozvano: ???" : ", Pozvano: '" + std::string(called) + "'";
  FUZZ_CHECK(rest.substr(0, second.size()) == second);
  rest.remove_prefix(second.size());
  // The last four pieces, whose labels cannot come from the texts any more.
  for (std::string_view label : {", Po\xE8" "etak: ", ", Kraj: ", ", Trajanje: ", ", Iznos: "}) {
    FUZZ_CHECK(rest.substr(0, label.size()) == label);
    rest.remove_prefix(label.size());
    const size_t next = rest.find(", ");
    const std::string_view value = rest.substr(0, next);
    // Only the amount always shows something; a date-time or span that is
    // marked valid but holds no representable value formats as nothing.
    FUZZ_CHECK(!value.empty() || label != ", Iznos: ");
    rest.remove_prefix(value.size());
  }
  FUZZ_CHECK(rest.empty());
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvenor::fuzz;
  static kalvenor::testing::ScopedScriptedEnv clock;  // reads 2026-12-23 10:00:00, never sleeps
  static const bool comma_locale = std::setlocale(LC_ALL, "hr_HR.UTF-8") != nullptr;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool use_comma = (data[0] & 0x80) != 0 && comma_locale;
  std::setlocale(LC_ALL, use_comma ? "hr_HR.UTF-8" : "C");
  size_t prefix_length = data[0] & 0x7F;
  if (prefix_length > size - 1) prefix_length = size - 1;
  CheckParse(input.substr(1 + prefix_length), input.substr(1, prefix_length));
  CheckDescribe(input.substr(1));
  return 0;
}
