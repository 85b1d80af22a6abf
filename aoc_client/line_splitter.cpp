#include "aoc_client/line_splitter.h"

#include <algorithm>
#include <cstdint>
#include <string>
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

// Tells the host that a line longer than kMaxLineBytes came and was not
// parsed: its length and its first bytes.
void ReportTooLong(const HostRecord* host, uint64_t length, std::string_view head) {
  const std::string shown(head.substr(0, kTooLongShownBytes));
  HostLog(host, platform::GetEnv()->Now(),
          platform::Format(messages::kLineTooLong, std::to_string(length).c_str(), shown.c_str()).c_str());
}

// Hands the current line over and starts a new one. `in_piece` is the
// line's text when all of it lies in the current piece and the line buffer
// is empty; the parser then reads it there instead of from a copy.
void HandOver(WriteContext* context, std::string_view* in_piece) {
  if (context->nTooLongBytes != 0) {
    ReportTooLong(context->pHost, context->nTooLongBytes, context->strLine);
    context->nTooLongBytes = 0;
    context->strLine.clear();
  } else if (in_piece->data() != nullptr) {
    if (in_piece->size() > kMaxLineBytes) {
      ReportTooLong(context->pHost, in_piece->size(), *in_piece);
    } else {
      ParseCallLine(context->pHost, *in_piece, context->strPrefix, &context->strMessages);
    }
    *in_piece = {};
  } else {
    ParseCallLine(context->pHost, context->strLine, context->strPrefix, &context->strMessages);
    context->strLine.clear();
  }
}

// Adds a run of line bytes (no CR or LF) to the current line. Once the line
// passes kMaxLineBytes only its first bytes are kept and the rest is
// counted, so the buffer never grows past the bound.
void AppendToLine(WriteContext* context, const char* data, size_t size) {
  if (context->nTooLongBytes != 0) {
    context->nTooLongBytes += size;
    return;
  }
  std::string& line = context->strLine;
  const size_t held = line.size();
  if (size > kMaxLineBytes - held) {
    context->nTooLongBytes = uint64_t{held} + size;
    if (held < kTooLongShownBytes) line.append(data, kTooLongShownBytes - held);
    line = line.substr(0, kTooLongShownBytes);  // gives the large buffer back
    return;
  }
  if (line.capacity() < held + size) {
    // Doubled up to the bound, into a fresh buffer: the library's own
    // growth of a buffer may double it past the bound.
    std::string grown;
    grown.reserve(std::min(std::max(held + size, 2 * line.capacity()), kMaxLineBytes));
    grown.append(line);
    line.swap(grown);
  }
  line.append(data, size);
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
        AppendToLine(context, data + i, end - i);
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

void FinishLastLine(WriteContext* context) {
  if (context->nTooLongBytes != 0) {
    ReportTooLong(context->pHost, context->nTooLongBytes, context->strLine);
  } else if (!context->strLine.empty()) {
    ParseCallLine(context->pHost, context->strLine, context->strPrefix);
  }
  context->nTooLongBytes = 0;
  context->strLine.clear();
}

}  // namespace kalvenor
