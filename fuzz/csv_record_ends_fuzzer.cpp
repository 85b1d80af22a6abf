// CsvRecordEnds over any text, fed whole, byte by byte, and cut into
// pieces, as the calls file is read back at its opening in pieces of
// whatever size the reads give.
//
// Input: the first byte's low three bits give the number of cuts, each cut
// two bytes (little-endian, taken modulo the text's length plus one), and
// the rest is the text. Checked: whole() never decreases, never exceeds
// the bytes fed, and after every piece is what the text up to there gives
// fed whole; the text fed whole ends its last whole record at a line feed
// with an even number of quotes before it (outside quotes), and no line
// feed after it stands outside quotes.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/reference/export/calls_csv_file.h"

namespace kalvenor::fuzz {
namespace {

using host::CsvRecordEnds;

int64_t WholeOf(std::string_view text) {
  CsvRecordEnds ends;
  ends.Feed(text);
  return ends.whole();
}

// The end of the last whole record, by its meaning.
void CheckWhole(std::string_view text, int64_t whole) {
  FUZZ_CHECK(whole >= 0 && whole <= static_cast<int64_t>(text.size()));
  const size_t end = static_cast<size_t>(whole);
  FUZZ_CHECK(end == 0 || text[end - 1] == '\n');
  size_t quotes = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '"'));
  FUZZ_CHECK(quotes % 2 == 0);
  for (size_t i = end; i < text.size(); ++i) {
    if (text[i] == '"') ++quotes;
    FUZZ_CHECK(text[i] != '\n' || quotes % 2 == 1);
  }
}

void Check(std::string_view input) {
  if (input.empty()) return;
  const size_t count = static_cast<unsigned char>(input[0]) & 7;
  input.remove_prefix(1);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < count && input.size() >= 2; ++i) {
    cuts.push_back(static_cast<unsigned char>(input[0]) | static_cast<size_t>(static_cast<unsigned char>(input[1])) << 8);
    input.remove_prefix(2);
  }
  const std::string_view text = input;
  for (size_t& cut : cuts) cut %= text.size() + 1;
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(text.size());

  const int64_t whole = WholeOf(text);
  CheckWhole(text, whole);

  // Byte by byte: what every prefix of the text gives.
  std::vector<int64_t> at(text.size() + 1, 0);
  CsvRecordEnds bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    bytes.Feed(text.substr(i, 1));
    at[i + 1] = bytes.whole();
    FUZZ_CHECK(at[i + 1] >= at[i] && at[i + 1] <= static_cast<int64_t>(i + 1));
  }
  FUZZ_CHECK(at[text.size()] == whole);

  // In the pieces between the cuts (empty ones among them).
  CsvRecordEnds pieces;
  size_t begin = 0;
  for (const size_t end : cuts) {
    pieces.Feed(text.substr(begin, end - begin));
    FUZZ_CHECK(pieces.whole() == at[end]);
    begin = end;
  }
  FUZZ_CHECK(pieces.whole() == whole);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
