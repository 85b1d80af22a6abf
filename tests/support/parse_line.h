// ParseCallLine as the line splitter calls it, for the call-path tests.
#ifndef KALVENOR_TESTS_SUPPORT_PARSE_LINE_H_
#define KALVENOR_TESTS_SUPPORT_PARSE_LINE_H_

#include <string>
#include <string_view>

#include "call_records/call_line_parser.h"
#include "kalvenor.h"

namespace kalvenor::testing {

// ParseCallLine with a buffer that still holds an earlier, longer message,
// as the line splitter's buffer does.
inline void ParseLine(HostRecord* host, std::string_view line, std::string_view prefix) {
  std::string buffer(300, '#');
  ParseCallLine(host, line, prefix, &buffer);
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_PARSE_LINE_H_
