// The line splitter's record for one request cycle.
#ifndef KALVENOR_AOC_CLIENT_WRITE_CONTEXT_H_
#define KALVENOR_AOC_CLIENT_WRITE_CONTEXT_H_

#include <cstdint>
#include <string>

#include "kalvenor.h"

namespace kalvenor {

struct WriteContext {
  std::string strLine;        // bytes of the current line, never a CR or LF
  // The length of the current line once it is longer than kMaxLineBytes
  // (strLine then keeps only its first kTooLongShownBytes bytes), else 0.
  uint64_t nTooLongBytes = 0;
  std::string strPrefix;      // handed with every line to the parser
  HostRecord* pHost = nullptr;
  int32_t bAfterCR = 0;       // 1 when the last byte processed was a CR
  std::string strMessages;    // the parser's buffer for the messages of a line
};

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_WRITE_CONTEXT_H_
