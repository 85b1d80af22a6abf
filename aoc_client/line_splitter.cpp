#include "aoc_client/line_splitter.h"

#include <new>
#include <string_view>

#include "aoc_client/messages.h"
#include "call_records/call_line_parser.h"
#include "driver/host_calls.h"
#include "platform/byte_scan.h"
#include "platform/env.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// Hands the current line over and starts a new one. `in_piece` is the
// line's text when all of it lies in the current piece and the line buffer
// is empty; the parser then reads it there instead of from a copy.
void HandOver(WriteContext* context, std::string_view* in_piece) {
  if (in_piece->data() != nullptr) {
    ParseCallLine(context->pHost, *in_piece, context->strPrefix, &context->strMessages);
    *in_piece = {};
  } else {
    ParseCallLine(context->pHost, context->strLine, context->strPrefix, &context->strMessages);
    context->strLine.clear();
  }
}

// Splits one piece; returns the number of lines handed over.
int SplitPiece(WriteContext* context, const char* data, size_t length) {
  int lines = 0;
  std::string_view in_piece;
  size_t i = 0;
  while (i < length) {
    const char c = data[i];
    if (c == kCR) {
      context->bAfterCR = 1;
      HandOver(context, &in_piece);
      ++lines;
      ++i;
    } else if (c == kLF) {
      if (context->bAfterCR != 0) {
        context->bAfterCR = 0;  // second half of a CR LF pair
      } else {
        HandOver(context, &in_piece);
        ++lines;
      }
      ++i;
    } else {
      const size_t end = platform::FindEither(data, i + 1, length, kCR, kLF);
      if (end < length && context->strLine.empty()) {
        in_piece = std::string_view(data + i, end - i);  // the line ends at data[end]
      } else {
        context->strLine.append(data + i, end - i);
      }
      context->bAfterCR = 0;
      i = end;
    }
  }
  return lines;
}

}  // namespace

size_t fnWriteFunc(char* data, size_t size, size_t nmemb, void* context_data) {
  auto* context = static_cast<WriteContext*>(context_data);
  const size_t length = size * nmemb;
  try {
    platform::Env* env = platform::GetEnv();
    const int size_arg = static_cast<int>(size);
    const int nmemb_arg = static_cast<int>(nmemb);
    HostLog(context->pHost, env->Now(),
            platform::Format(messages::kWriteEnter, size_arg, nmemb_arg).c_str());
    const int lines = length == 0 ? 0 : SplitPiece(context, data, length);
    HostLog(context->pHost, env->Now(),
            platform::Format(messages::kWriteLeave, size_arg, nmemb_arg, lines).c_str());
  } catch (...) {
    // Out of memory (or any other failure): refuse the piece, so that the
    // transfer ends with libcurl's write error instead of losing bytes.
    return 0;
  }
  return length;
}

}  // namespace kalvenor
