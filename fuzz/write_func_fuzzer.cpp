// fnWriteFunc over a body cut into fuzzer-chosen pieces, run through the
// whole request cycle (PollServer) with a scripted transfer.
//
// Input: byte 0 holds flags (bit 0: the transfer fails with code 56 after
// the last piece; bit 1: prefix "385"). Then pieces follow, each a length
// byte and that many body bytes: bits 0 to 5 give the length (0 to 63),
// bit 6 asks for an element size of 2 when the length is even. A length
// that runs past the end takes what is left.
//
// The lines handed to the parser must equal a plain split of the whole body
// (CR, LF and CR LF each end one line), each inside the trace messages of
// the piece that holds its line end, with the right count in the second
// trace message; after a successful transfer the rest of the body, when not
// empty, is handed over once more as the last line; after a failed one it
// is dropped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "fuzz/fuzz_check.h"
#include "platform/types/text.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_curl.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::fuzz {
namespace {

constexpr std::string_view kPacket = testing::kPacketHead;
constexpr std::string_view kTrace = "TRACE: ";

// One piece of the body and its element size; bytes.size() is a multiple
// of it.
struct Piece {
  std::string bytes;
  size_t size = 1;
};

struct PlainSplit {
  std::vector<std::string> lines;
  std::vector<size_t> ends;  // body position of the byte that ended each line
  std::string rest;          // bytes after the last line end
};

// The whole body at once: a line ends at CR LF, at CR and at LF.
PlainSplit Split(std::string_view body) {
  PlainSplit split;
  std::string line;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      split.lines.push_back(line);
      split.ends.push_back(i);
      line.clear();
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      line.push_back(body[i]);
    }
  }
  split.rest = line;
  return split;
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

void Check(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const bool fails = (data[0] & 1) != 0;
  const bool with_prefix = (data[0] & 2) != 0;

  std::vector<Piece> pieces;
  std::string body;
  std::vector<size_t> piece_start;
  for (size_t i = 1; i < size;) {
    const uint8_t head = data[i++];
    size_t length = head & 0x3F;
    if (length > size - i) length = size - i;
    Piece piece;
    piece.bytes.assign(reinterpret_cast<const char*>(data + i), length);
    piece.size = (head & 0x40) != 0 && length % 2 == 0 && length > 0 ? 2 : 1;
    piece_start.push_back(body.size());
    body += piece.bytes;
    pieces.push_back(std::move(piece));
    i += length;
  }

  // The transfer hands the pieces to the write callback in order, then ends
  // with its result; libcurl would end it at once on a short count.
  testing::ScopedScriptedEnv clock;
  testing::FakeCurl curl;
  std::vector<size_t> answers;
  curl.transfer = [&](testing::FakeCurl& fake) {
    for (const Piece& piece : pieces) {
      answers.push_back(fake.Write(piece.bytes, piece.size));
      if (answers.back() != piece.bytes.size()) return CURLE_WRITE_ERROR;
    }
    return fails ? CURLE_RECV_ERROR : CURLE_OK;
  };
  testing::RecordingHost host;
  host.path = with_prefix ? "/calls&prefix=385" : "/calls";
  const int result = PollServer(host.record());
  FUZZ_CHECK(result == (fails ? 1 : 0));
  FUZZ_CHECK(curl.performs == 1 && curl.cleanups == 1);
  FUZZ_CHECK(answers.size() == pieces.size());
  for (size_t p = 0; p < pieces.size(); ++p) {
    FUZZ_CHECK(answers[p] == pieces[p].bytes.size());
  }

  const PlainSplit split = Split(body);
  const std::vector<std::string> logs = host.Logs();
  FUZZ_CHECK(logs.size() >= 3);
  FUZZ_CHECK(logs[0] == testing::kConnecting);
  FUZZ_CHECK(logs[1] == "http://127.0.0.1:80/calls");
  FUZZ_CHECK(logs[2] == testing::kSending);
  size_t at = 3;
  size_t next_line = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const Piece& piece = pieces[p];
    const int element = static_cast<int>(piece.size);
    const int count = static_cast<int>(piece.bytes.size() / piece.size);
    FUZZ_CHECK(at < logs.size());
    FUZZ_CHECK(logs[at++] == testing::WriteEnterMessage(element, count));
    std::vector<std::string> packets;
    while (at < logs.size() && !StartsWith(logs[at], kTrace)) {
      if (StartsWith(logs[at], kPacket)) packets.push_back(logs[at].substr(kPacket.size()));
      ++at;
    }
    // The lines whose line end lies in this piece.
    const size_t piece_end = piece_start[p] + piece.bytes.size();
    int ended = 0;
    for (; next_line < split.lines.size() && split.ends[next_line] < piece_end; ++next_line, ++ended) {
      FUZZ_CHECK(static_cast<size_t>(ended) < packets.size());
      FUZZ_CHECK(packets[static_cast<size_t>(ended)] == UpToNul(split.lines[next_line]));
    }
    FUZZ_CHECK(packets.size() == static_cast<size_t>(ended));
    FUZZ_CHECK(at < logs.size());
    FUZZ_CHECK(logs[at++] == testing::WriteLeaveMessage(element, count, ended));
  }
  FUZZ_CHECK(next_line == split.lines.size());

  std::vector<std::string> after;
  for (; at + 1 < logs.size(); ++at) {
    FUZZ_CHECK(!StartsWith(logs[at], kTrace));
    if (StartsWith(logs[at], kPacket)) after.push_back(logs[at].substr(kPacket.size()));
  }
  FUZZ_CHECK(at + 1 == logs.size());
  if (fails) {
    FUZZ_CHECK(after.empty());  // the unfinished line is dropped
    FUZZ_CHECK(logs.back() == testing::FailureMessage(56, testing::ExpectedErrorText(56)));
  } else {
    FUZZ_CHECK(after.size() == (split.rest.empty() ? 0u : 1u));
    if (!split.rest.empty()) FUZZ_CHECK(after[0] == UpToNul(split.rest));
    FUZZ_CHECK(logs.back() == testing::kDone);
  }
  // Every call logged as valid is handed over, once.
  size_t valid_logs = 0;
  for (const std::string& text : logs) valid_logs += StartsWith(text, testing::kValidHead) ? 1 : 0;
  FUZZ_CHECK(host.Calls().size() == valid_logs);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(data, size);
  return 0;
}
