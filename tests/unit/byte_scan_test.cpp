#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvenor::platform {
namespace {

// The plain byte-by-byte answers, to hold the block scans against.
size_t NaiveFindEither(const std::string& text, size_t from, char a, char b) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return text.size();
}

std::vector<size_t> NaiveFindAll(const std::string& text, char c, size_t most) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < text.size() && positions.size() < most; ++i) {
    if (text[i] == c) positions.push_back(i);
  }
  return positions;
}

// Texts of every length up to 70, with the wanted bytes at pseudo-random
// places and neighbours that differ from them by one bit or by the high bit,
// so that a scan that confuses near values, misses a byte at a block's edge
// or reads past the end shows.
std::vector<std::string> Texts() {
  std::vector<std::string> texts = {"", "|", "\r", "\n", "\r\n", "||", "a|b", std::string(40, '|')};
  const char alphabet[] = {'|', '\r', '\n', '}', '~', 'x', '\x0c', '\x0b', static_cast<char>(0xFC),
                           static_cast<char>(0x8D), static_cast<char>(0x8A), '\0', '\x01'};
  uint64_t state = 0x2545F4914F6CDD1DULL;
  for (size_t length = 0; length <= 70; ++length) {
    for (int variant = 0; variant < 20; ++variant) {
      std::string text;
      for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text.push_back(alphabet[state % sizeof alphabet]);
      }
      texts.push_back(text);
    }
  }
  return texts;
}

TEST(ByteScanTest, FindEitherGivesTheFirstOfTwoBytes) {
  for (const std::string& text : Texts()) {
    for (size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(FindEither(text.data(), from, text.size(), '\r', '\n'),
                NaiveFindEither(text, from, '\r', '\n'))
          << "'" << text << "' from " << from;
    }
  }
}

// Both widths of position that the parser uses.
template <typename Position>
void ExpectFindAllMatchesTheNaiveScan() {
  for (const std::string& text : Texts()) {
    for (size_t most : {size_t{0}, size_t{1}, size_t{3}, size_t{26}, size_t{100}}) {
      std::vector<Position> positions(most + kFindAllSlack, 999);
      const size_t found = FindAll(text.data(), text.size(), '|', positions.data(), most);
      const std::vector<size_t> expected = NaiveFindAll(text, '|', most);
      ASSERT_EQ(found, expected.size()) << "'" << text << "' most " << most << " width " << sizeof(Position);
      const std::vector<size_t> got(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(found));
      ASSERT_EQ(got, expected) << "'" << text << "' most " << most << " width " << sizeof(Position);
    }
  }
}

TEST(ByteScanTest, FindAllGivesTheFirstPositionsInOrder) {
  ExpectFindAllMatchesTheNaiveScan<uint32_t>();
  ExpectFindAllMatchesTheNaiveScan<uint64_t>();
}

}  // namespace
}  // namespace kalvenor::platform
