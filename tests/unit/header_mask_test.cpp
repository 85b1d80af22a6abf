/*
 * Checks that the values of Authorization and Proxy-Authorization lines are overwritten with stars
 * while the rest of a header text stays as it was. The first test masks whole texts against a
 * table. The others feed a text in blocks through one HeaderMaskState, which must remember the
 * position within a line, so that the result does not depend on where the blocks are cut. The
 * output is as long as the input, which lets each block be written at its own offset.
 */
#include "aoc_client/header_mask.h"
#include "tests/support/masked_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvenor {
namespace {

using namespace std::string_literals;

// A name counts only at the start of a line, in any mixture of case, and directly followed by its
// colon. Blanks and tabs after the colon are kept; from the first other byte to the line end each
// byte becomes one star, later blanks included. "Basic  a" with a trailing tab is 5 + 2 + 1 + 1 =
// 9 stars.
TEST(HeaderMaskTest, CredentialLinesAreMaskedAndEverythingElseIsKept) {
  struct Case {
    const char* name;
    // A std::string, so that a block can hold a NUL. That case also needs the s suffix on its
    // literal, because construction from a plain C text would stop at the NUL.
    std::string block;
    std::string masked;
  } cases[] = {
      {"request with Authorization",
       "GET /calls HTTP/1.1\r\nHost: aoc\r\nAuthorization: Basic dXNlcjpwdw==\r\nAccept: */*\r\n\r\n",
       "GET /calls HTTP/1.1\r\nHost: aoc\r\nAuthorization: ******************\r\nAccept: */*\r\n\r\n"},
      {"at the block's start", "Authorization: Basic abc\r\nHost: aoc\r\n",
       "Authorization: *********\r\nHost: aoc\r\n"},
      {"lower case, no blank", "authorization:Basic abc\n", "authorization:*********\n"},
      {"capitals", "AUTHORIZATION: x\r\n", "AUTHORIZATION: *\r\n"},
      {"mixed case", "X: 1\naUtHoRiZaTiOn: secret\n", "X: 1\naUtHoRiZaTiOn: ******\n"},
      {"spaces and tabs after the colon", "Authorization: \t \tBasic a b\r\n",
       "Authorization: \t \t*********\r\n"},
      {"blank inside the value", "Authorization: Basic  a\t\r\n", "Authorization: *********\r\n"},
      {"at the block's end without a line end", "Host: aoc\r\nAuthorization: Basic abc",
       "Host: aoc\r\nAuthorization: *********"},
      {"after an LF alone", "Host: aoc\nAuthorization: Basic abc\nX: y\n",
       "Host: aoc\nAuthorization: *********\nX: y\n"},
      {"two credential lines", "Authorization: a\r\nAuthorization: bc\r\n",
       "Authorization: *\r\nAuthorization: **\r\n"},
      {"Proxy-Authorization", "Proxy-Authorization: Basic cHJveHk=\r\nHost: aoc\r\n",
       "Proxy-Authorization: **************\r\nHost: aoc\r\n"},
      {"proxy-authorization in lower case", "Host: aoc\r\nproxy-authorization:\tBasic x\r\n",
       "Host: aoc\r\nproxy-authorization:\t*******\r\n"},
      {"high bytes and a NUL in the value", "Authorization: \xE8\x9A\0\xFF\r\n"s,
       "Authorization: ****\r\n"},
      {"name and colon alone", "Authorization:", "Authorization:"},
      {"only blanks after the colon", "Authorization:  \t\r\n", "Authorization:  \t\r\n"},
      {"name without a colon at the end", "Authorization", "Authorization"},
      {"name cut short", "Authorizatio", "Authorizatio"},
      {"longer name", "Authorization-Foo: Basic abc\r\n", "Authorization-Foo: Basic abc\r\n"},
      {"name with more in front", "X-Authorization: Basic abc\r\n",
       "X-Authorization: Basic abc\r\n"},
      {"blank before the colon", "Authorization : Basic abc\r\n", "Authorization : Basic abc\r\n"},
      {"blank before the name", " Authorization: Basic abc\r\n", " Authorization: Basic abc\r\n"},
      {"name inside a value", "Host: Authorization: Basic abc\r\n",
       "Host: Authorization: Basic abc\r\n"},
      {"Proxy- alone", "Proxy-: x\r\n", "Proxy-: x\r\n"},
      {"empty block", "", ""},
  };
  for (const Case& c : cases) {
    const std::string original = c.block;
    const std::string masked = testing::MaskedWhole(c.block);
    EXPECT_EQ(masked, c.masked) << c.name;
    EXPECT_EQ(masked.size(), c.block.size()) << c.name;
    EXPECT_EQ(c.block, original) << c.name;
  }
}


// The text masked block by block, cut before each of `cuts` (ascending).
std::string MaskedInBlocks(const std::string& text, const std::vector<size_t>& cuts) {
  // One state serves all blocks of a text, in order. A fresh one per block would take each cut for
  // the start of a line and would forget a value that is still open.
  HeaderMaskState state;
  // The filler does not occur in the test's text, so a byte the mask fails to write shows up as a
  // difference.
  std::string out(text.size(), '?');
  size_t begin = 0;
  std::vector<size_t> ends = cuts;
  // The end of the text closes the last block; without it, whatever follows the last cut would not
  // be masked.
  ends.push_back(text.size());
  for (size_t end : ends) {
    // Cuts must not descend, or end - begin would wrap round to a huge size. Equal cuts are
    // allowed and give a block of size 0.
    MaskCredentialHeaders(&state, text.data() + begin, end - begin, out.data() + begin);
    begin = end;
  }
  return out;
}

TEST(HeaderMaskTest, CutsAnywhereGiveTheMaskOfTheWholeText) {
  // Besides real credentials the text holds near misses: a longer name, a name whose line ends
  // before a colon, and a value cut off by a CR alone, after which "b: c" is kept.
  const std::string text =
      "GET /p HTTP/1.1\r\nHost: aoc\r\nAuthorization: \tBasic YW5hOnNlY3JldA==\r\n"
      "X-Authorization: Basic cHVibGlj\r\nproxy-authorization:Basic cDpx\r\n"
      "Authorization\r\nAuthorization: a\rb: c\nAccept: */*\r\n\r\n";
  const std::string whole = testing::MaskedWhole(text);
  // Pins the whole mask to a literal first. The checks below compare only with `whole`, so a mask
  // that changed nothing would otherwise agree with itself. The 22 stars are "Basic " with 6 bytes
  // and the 16 after it.
  ASSERT_EQ(whole,
            "GET /p HTTP/1.1\r\nHost: aoc\r\nAuthorization: \t" + std::string(22, '*') + "\r\n"
            "X-Authorization: Basic cHVibGlj\r\nproxy-authorization:**********\r\n"
            "Authorization\r\nAuthorization: *\rb: c\nAccept: */*\r\n\r\n");

  // Gives the position `offset` bytes into the first occurrence of `piece`. The name has 13
  // letters, so offset 13 cuts before the colon and 14 after it. Each piece must occur in the
  // text: npos plus an offset would wrap round to a small position.
  const auto at = [&](const std::string& piece, size_t offset) { return text.find(piece) + offset; };
  const struct {
    const char* name;
    std::vector<size_t> cuts;
  } cases[] = {
      {"inside the name", {at("Authorization: \t", 5)}},
      {"before the colon", {at("Authorization: \t", 13)}},
      {"after the colon", {at("Authorization: \t", 14)}},
      {"between the blanks", {at("Authorization: \t", 15)}},
      {"before the value", {at("Basic YW5h", 0)}},
      {"inside the value", {at("YW5h", 2)}},
      {"before the CR", {at("==\r\nX-", 2)}},
      {"between CR and LF", {at("==\r\nX-", 3)}},
      {"inside a longer name", {at("X-Authorization", 4)}},
      {"after the proxy name's colon", {at("proxy-authorization:", 20)}},
      {"inside the proxy name", {at("proxy-authorization:", 7)}},
      {"after a lone CR", {at("\rb: c", 1)}},
      {"into single bytes", {}},
      {"three cuts in one credential", {at("YW5h", 0), at("YW5h", 1), at("YW5h", 7)}},
      {"empty blocks", {at("YW5h", 1), at("YW5h", 1), at("YW5h", 1)}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> cuts = c.cuts;
    // An empty list stands for a cut before every byte but the first, so the state has to carry
    // over after each single byte.
    if (cuts.empty()) {
      for (size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
    }
    EXPECT_EQ(MaskedInBlocks(text, cuts), whole) << c.name;
  }
  // And every single cut, and every pair of cuts.
  for (size_t i = 0; i <= text.size(); ++i) {
    // Cuts at 0 and at text.size() are included; they make the first or the last block empty.
    EXPECT_EQ(MaskedInBlocks(text, {i}), whole) << "cut at " << i;
    // The second cut starts at i itself, which leaves an empty block in the middle, and then moves
    // on in steps of 7.
    for (size_t j = i; j <= text.size(); j += 7) {
      EXPECT_EQ(MaskedInBlocks(text, {i, j}), whole) << "cuts at " << i << " and " << j;
    }
  }
}

TEST(HeaderMaskTest, StateOnlyMovesOnWithoutACopy) {
  HeaderMaskState state;
  const std::string first = "Proxy-Author";
  // With no output buffer the call only advances the state. The block ends inside the name, so the
  // next call can recognise "ization:" as the rest of a credential name only from what the state
  // kept.
  MaskCredentialHeaders(&state, first.data(), first.size(), nullptr);
  const std::string second = "ization: Basic x\r\n";
  std::string out(second.size(), '?');
  MaskCredentialHeaders(&state, second.data(), second.size(), out.data());
  EXPECT_EQ(out, "ization: *******\r\n");
}

}  // namespace
}  // namespace kalvenor
