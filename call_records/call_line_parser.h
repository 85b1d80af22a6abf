// Turns one line of the AOC server's response into a call.
#ifndef KALVENOR_CALL_RECORDS_CALL_LINE_PARSER_H_
#define KALVENOR_CALL_RECORDS_CALL_LINE_PARSER_H_

#include <string>
#include <string_view>

#include "kalvenor.h"

namespace kalvenor {

// Logs the raw line, reads its fields, drops it when its flag field does not
// read "false", strips the prefix from the number and passes the call on to
// its check, description and delivery. Line and prefix are only read: the
// parser never changes the caller's texts. `buffer` is the caller's, for the
// line's messages, so that a caller with many lines does not allocate one
// for each; what it holds before and after the call means nothing.
void ParseCallLine(HostRecord* host, std::string_view line, std::string_view prefix, std::string* buffer);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_LINE_PARSER_H_
