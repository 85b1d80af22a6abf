// MaskCredentialHeaders, and the trace forwarding around it, over any block.
//
// The masked copy has the block's length; on every line (it starts at the
// block's first byte or right after an LF) whose name is Authorization or
// Proxy-Authorization, in any letter case, with the colon right behind the
// name, every byte after the colon and the spaces and tabs behind it, up to
// the CR or LF that ends the line, is an asterisk; every other byte is the
// block's own. fnDebugFunc then hands each kind of trace to the right slot,
// masked only where outgoing headers go, and never changes the client's
// bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "aoc_client/header_mask.h"
#include "aoc_client/transfer_monitor.h"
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

void Check(std::string_view block) {
  const std::string masked = MaskCredentialHeaders(block.data(), block.size());
  FUZZ_CHECK(masked.size() == block.size());
  FUZZ_CHECK(masked == Expected(block));

  for (int type = 0; type <= 7; ++type) {
    testing::RecordingHost host;
    std::string bytes(block);
    FUZZ_CHECK(fnDebugFunc(nullptr, static_cast<curl_infotype>(type), bytes.data(), bytes.size(),
                           host.record()) == 0);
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
