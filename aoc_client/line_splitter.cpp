#include "aoc_client/line_splitter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "aoc_client/messages.h"
#include "call_records/call_line_parser.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// Where the run of line bytes that starts at `from` ends: at the first CR or
// LF, or at the end of the piece.
size_t LineEnd(std::string_view piece, size_t from) {
  const size_t lf = piece.find(kLF, from);
  const size_t cr = piece.substr(0, lf).find(kCR, from);
  if (cr != std::string_view::npos) return cr;
  return lf != std::string_view::npos ? lf : piece.size();
}

// Tells the host that a line longer than kMaxLineBytes came and was not
// parsed: its length and its first bytes.
void ReportTooLong(const HostRecord* host, uint64_t length, std::string_view head) {
  const std::string shown(head.substr(0, kTooLongShownBytes));
  HostLog(host, platform::GetEnv()->Now(),
          platform::Format(messages::kLineTooLong, std::to_string(length).c_str(), shown.c_str()).c_str());
}

// Hands a finished line over (or reports it when it is too long) and starts
// a new one. `line` is the line buffer, or the line's text in the piece when
// all of it lies there.
void EndLine(WriteContext* context, std::string_view line) {
  if (context->nTooLongBytes != 0) {
    ReportTooLong(context->pHost, context->nTooLongBytes, context->strLine);
  } else if (line.size() > kMaxLineBytes) {
    ReportTooLong(context->pHost, line.size(), line);
  } else {
    ParseCallLine(context->pHost, line, context->strPrefix, &context->strMessages);
  }
  context->nTooLongBytes = 0;
  context->strLine.clear();
}

// Adds a run of line bytes (no CR or LF) to the line buffer. Once the line
// passes kMaxLineBytes only its first bytes are kept and the rest is
// counted, so the buffer never grows past the bound.
void AppendToLine(WriteContext* context, std::string_view run) {
  if (context->nTooLongBytes != 0) {
    context->nTooLongBytes += run.size();
    return;
  }
  std::string& line = context->strLine;
  const size_t held = line.size();
  if (run.size() > kMaxLineBytes - held) {
    context->nTooLongBytes = uint64_t{held} + run.size();
    if (held < kTooLongShownBytes) line.append(run.substr(0, kTooLongShownBytes - held));
    line = line.substr(0, kTooLongShownBytes);  // gives the large buffer back
    return;
  }
  if (line.capacity() < held + run.size()) {
    // Doubled up to the bound, into a fresh buffer: the library's own
    // growth of a buffer may double it past the bound.
    std::string grown;
    grown.reserve(std::min(std::max(held + run.size(), 2 * line.capacity()), kMaxLineBytes));
    grown.append(line);
    line.swap(grown);
  }
  line.append(run);
}

// Splits one piece; returns the number of lines ended in it.
int SplitPiece(WriteContext* context, std::string_view piece) {
  int lines = 0;
  size_t i = 0;
  while (i < piece.size()) {
    if (piece[i] == kLF && context->bAfterCR != 0) {
      context->bAfterCR = 0;  // the second half of a CR LF pair
      ++i;
      continue;
    }
    const size_t end = LineEnd(piece, i);
    const std::string_view run = piece.substr(i, end - i);
    if (!run.empty()) context->bAfterCR = 0;
    if (end == piece.size()) {
      AppendToLine(context, run);  // the line goes on in the next piece
      break;
    }
    if (context->strLine.empty() && context->nTooLongBytes == 0) {
      EndLine(context, run);  // all of the line lies in this piece: read where it is
    } else {
      AppendToLine(context, run);
      EndLine(context, context->strLine);
    }
    context->bAfterCR = piece[end] == kCR ? 1 : 0;
    ++lines;
    i = end + 1;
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
    const int lines = length == 0 ? 0 : SplitPiece(context, std::string_view(data, length));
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
  if (context->nTooLongBytes != 0 || !context->strLine.empty()) EndLine(context, context->strLine);
}

}  // namespace kalvenor
