// HttpStatusReader over any received trace bytes, fed one byte at a time as
// the driver adapter feeds it.
//
// After every byte: the status is 0 or a final code (200 to 999), and once
// read it never changes; done() never goes back to false and holds only
// with a status, at once for a status outside 3xx; the Location is empty
// unless the status is 3xx, changes only while the reader is not done, is
// at most kMaxLocation bytes shown four bytes each, and holds only
// printable ASCII (the \xHH escapes among it). After the bytes, a reset
// reader fed them again ends the same. When the bytes gave no status and
// hold no status line still being read (no "H" among their last bytes), a
// 302 answer with a Location that follows them is read whole: TLS records
// and other bytes before a status line never stop the reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/reference/adapter/http_status.h"

namespace kalvenor::fuzz {
namespace {

using host::HttpStatusReader;

struct Seen {
  int status = 0;
  std::string location;
  bool done = false;

  bool operator==(const Seen&) const = default;
};

Seen Of(const HttpStatusReader& reader) { return {reader.status(), reader.location(), reader.done()}; }

void CheckState(const Seen& now) {
  FUZZ_CHECK(now.status == 0 || (now.status >= 200 && now.status <= 999));
  const bool redirect = now.status >= 300 && now.status < 400;
  FUZZ_CHECK(!now.done || now.status != 0);
  FUZZ_CHECK(now.status == 0 || redirect || now.done);
  FUZZ_CHECK(now.location.empty() || redirect);
  FUZZ_CHECK(now.location.size() <= HttpStatusReader::kMaxLocation * 4);
  for (const char c : now.location) {
    const unsigned char u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u > 0x20 && u < 0x7F);
  }
}

// Feeds the bytes one by one, checking every step against the one before.
Seen FeedChecked(HttpStatusReader* reader, std::string_view bytes) {
  Seen before = Of(*reader);
  for (const char byte : bytes) {
    reader->Feed(static_cast<unsigned char>(byte));
    const Seen now = Of(*reader);
    CheckState(now);
    FUZZ_CHECK(before.status == 0 || now.status == before.status);
    FUZZ_CHECK(!before.done || now == before);
    before = now;
  }
  return before;
}

void Check(std::string_view bytes) {
  HttpStatusReader reader;
  const Seen first = FeedChecked(&reader, bytes);
  reader.Reset();
  FUZZ_CHECK(Of(reader) == Seen{});
  FUZZ_CHECK(FeedChecked(&reader, bytes) == first);

  // A status line can be in the reader's hands only from an "H" on; the
  // longest one still waiting for its last byte, "HTTP/1.1 200", is 12.
  const std::string_view tail = bytes.substr(bytes.size() < 12 ? 0 : bytes.size() - 12);
  if (first.status == 0 && tail.find('H') == std::string_view::npos) {
    const Seen after = FeedChecked(&reader, "\r\nHTTP/1.1 302 Found\r\nLocation: /fuzz\r\n\r\n");
    FUZZ_CHECK(after == (Seen{302, "/fuzz", true}));
  }
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
