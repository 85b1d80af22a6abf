// MaskCredentialHeaders, and the trace forwarding around it, over any
// header text, whole and cut into blocks.
//
// The masked copy has the text's length; on every line (it starts at the
// text's first byte or right after an LF) whose name is Authorization or
// Proxy-Authorization, in any letter case, with the colon right behind the
// name, every byte after the colon and the spaces and tabs behind it, up to
// the CR or LF that ends the line, is an asterisk; every other byte is the
// text's own. The same text cut into blocks at places drawn from the input
// is masked block by block, with the state carried over, to exactly the
// same bytes, also through fnDebugFunc with one trace record for all the
// blocks. fnDebugFunc hands each kind of trace to the right slot, masked
// only where outgoing headers go, and never changes the client's bytes.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "aoc_client/header_mask.h"
#include "tests/support/masked_headers.h"
#include "aoc_client/trace_context.h"
#include "aoc_client/trace_forwarding.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/recording_host.h"

namespace kalvenor::fuzz {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameIs(std::string_view text, std::string_view name) {
  if (text.size() < name.size() + 1 || text[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Lower(text[i]) != name[i]) return false;
  }
  return true;
}

// The mask worked out line by line, independently of the driver's loop.
std::string Expected(std::string_view block) {
  std::string out(block);
  for (size_t start = 0; start < block.size();) {
    size_t end = start;
    while (end < block.size() && block[end] != '\r' && block[end] != '\n') ++end;
    const std::string_view line = block.substr(start, end - start);
    size_t value = std::string_view::npos;
    if (NameIs(line, "authorization")) value = 14;
    if (NameIs(line, "proxy-authorization")) value = 20;
    if (value != std::string_view::npos) {
      while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
      for (size_t i = start + value; i < end; ++i) out[i] = '*';
    }
    const size_t lf = block.find('\n', start);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

// Cut positions, ascending, drawn from a generator seeded by the text.
std::vector<size_t> Cuts(std::string_view text, uint32_t round) {
  uint32_t seed = 2166136261u ^ round;
  for (char c : text) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
  std::minstd_rand random(seed);
  std::vector<size_t> cuts;
  if (round == 0) {
    // Every byte a block of its own.
    for (size_t i = 1; i < text.size() && i < 4096; ++i) cuts.push_back(i);
    return cuts;
  }
  const size_t count = random() % 9;
  for (size_t i = 0; i < count; ++i) cuts.push_back(random() % (text.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

void CheckCut(std::string_view text, const std::string& masked, const std::vector<size_t>& cuts) {
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());

  HeaderMaskState state;
  std::string pieces(text.size(), '?');
  testing::RecordingHost host;
  TraceContext trace;
  trace.pHost = host.record();
  size_t begin = 0;
  for (size_t end : ends) {
    MaskCredentialHeaders(&state, text.data() + begin, end - begin, pieces.data() + begin);
    std::string bytes(text.substr(begin, end - begin));
    FUZZ_CHECK(fnDebugFunc(nullptr, CURLINFO_HEADER_OUT, bytes.data(), bytes.size(), &trace) == 0);
    FUZZ_CHECK(bytes == text.substr(begin, end - begin));
    const std::vector<std::string> sent = host.SentBlocks();
    FUZZ_CHECK(!sent.empty() && sent.back() == masked.substr(begin, end - begin));
    begin = end;
  }
  FUZZ_CHECK(pieces == masked);
  FUZZ_CHECK(host.SentBlocks().size() == ends.size());
}

void Check(std::string_view block) {
  const std::string masked = testing::MaskedWhole(block);
  FUZZ_CHECK(masked.size() == block.size());
  FUZZ_CHECK(masked == Expected(block));
  for (uint32_t round = 0; round < 4; ++round) CheckCut(block, masked, Cuts(block, round));

  for (int type = 0; type <= 7; ++type) {
    testing::RecordingHost host;
    TraceContext trace;
    trace.pHost = host.record();
    std::string bytes(block);
    FUZZ_CHECK(fnDebugFunc(nullptr, static_cast<curl_infotype>(type), bytes.data(), bytes.size(),
                           &trace) == 0);
    FUZZ_CHECK(bytes == block);
    const std::string received = host.Received();
    const std::vector<std::string> sent = host.SentBlocks();
    switch (type) {
      case CURLINFO_HEADER_IN:
      case CURLINFO_DATA_IN:
      case CURLINFO_SSL_DATA_IN:
        FUZZ_CHECK(received == block && sent.empty());
        break;
      case CURLINFO_HEADER_OUT:
        FUZZ_CHECK(received.empty() && sent.size() == 1 && sent[0] == masked);
        break;
      case CURLINFO_DATA_OUT:
      case CURLINFO_SSL_DATA_OUT:
        FUZZ_CHECK(received.empty() && sent.size() == 1 && sent[0] == block);
        break;
      default:
        FUZZ_CHECK(received.empty() && sent.empty());
        break;
    }
  }
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
