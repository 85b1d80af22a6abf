// A body that arrives in pieces cut anywhere, a connection cut midway and a
// last line without a line end, through the real libcurl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/integration_fixture.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::testing {
namespace {

class BodyPiecesTest : public IntegrationTest {
 protected:
  ScopedScriptedEnv scripted_;
};

struct PieceSizes {
  std::vector<size_t> sizes;  // nmemb of each fnWriteFunc call, in order
  int lines = 0;              // sum of the "lines processed" counts
};

PieceSizes WritePieces(const RecordingHost& host) {
  PieceSizes out;
  for (const std::string& text : host.Logs()) {
    unsigned long nmemb = 0;
    int lines = 0;
    if (std::sscanf(text.c_str(), KALVENOR_EXPECTED_PIECE_LEAVE_HEAD "size=1,nmemb=%lu), lines processed=%d",
                    &nmemb, &lines) == 2) {
      out.sizes.push_back(nmemb);
      out.lines += lines;
    }
  }
  return out;
}

// Cuts `body` at the given positions into pieces sent one by one.
std::vector<BodyPiece> Cut(const std::string& body, const std::vector<size_t>& cuts) {
  std::vector<BodyPiece> pieces;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut > from && cut < body.size()) pieces.push_back({body.substr(from, cut - from), 0});
    if (cut > from) from = cut;
  }
  pieces.push_back({body.substr(from), 0});
  return pieces;
}

// Every line with the line end it is sent with.
const std::vector<std::pair<std::string, std::string>> kBodyLines = {
    {AocLine("1001"), "\r\n"}, {AocLine("1002"), "\n"},   {"", "\n"},  // an empty line between two line ends
    {AocLine("1003"), "\r"},   {AocLine("1004"), "\r\n"}, {AocLine("1005"), "\r\n"},
    {AocLine("1006"), "\n"},
};

TEST_F(BodyPiecesTest, PiecesCutAnywhereDeliverEveryCallOnceAndInOrder) {
  std::string body;
  std::vector<std::string> lines;
  std::vector<size_t> between_cr_and_lf;
  std::vector<size_t> inside_lines;
  for (const auto& [line, end] : kBodyLines) {
    inside_lines.push_back(body.size() + line.size() / 2);
    body += line;
    if (end == "\r\n") between_cr_and_lf.push_back(body.size() + 1);
    body += end;
    lines.push_back(line);
  }
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < body.size(); ++i) every_byte.push_back(i);
  std::vector<size_t> mixed;  // inside lines, at a "|", between CR and LF
  for (size_t i = 0; i < inside_lines.size(); ++i) {
    mixed.push_back(inside_lines[i]);
    mixed.push_back(body.find('|', inside_lines[i]) + 1);
    if (i < between_cr_and_lf.size()) mixed.push_back(between_cr_and_lf[i]);
  }
  std::sort(mixed.begin(), mixed.end());

  const std::map<std::string, std::vector<size_t>> plans = {
      {"between CR and LF", between_cr_and_lf},
      {"inside lines, at a bar and between CR and LF", mixed},
      {"every byte", every_byte},
  };
  Serve(ScriptedResponse::Chunked({}));
  for (const auto& [name, cuts] : plans) {
    const std::vector<BodyPiece> pieces = Cut(body, cuts);
    server_.Respond(ScriptedResponse::Chunked(pieces));
    host_.events.clear();

    EXPECT_EQ(Poll(), 0) << name;
    EXPECT_EQ(PacketLines(host_), lines) << name;
    EXPECT_EQ(CallNumbers(host_), (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005", "1006"}))
        << name;
    ASSERT_FALSE(host_.Logs().empty()) << name;
    EXPECT_EQ(host_.Logs().back(), kDone) << name;

    // libcurl handed the body over in pieces no larger than those sent:
    // every cut the server made is a piece boundary on the driver's side.
    const PieceSizes seen = WritePieces(host_);
    std::set<size_t> boundaries;
    size_t total = 0;
    for (size_t size : seen.sizes) boundaries.insert(total += size);
    EXPECT_EQ(total, body.size()) << name;
    size_t sent = 0;
    for (const BodyPiece& piece : pieces) {
      sent += piece.bytes.size();
      EXPECT_TRUE(boundaries.count(sent)) << name << ": no piece ends at byte " << sent;
    }
    EXPECT_EQ(seen.lines, static_cast<int>(lines.size())) << name;
  }
}

// The text GetErrorText gives for the codes a cut connection can end with.
const std::map<int, std::string> kCutConnectionTexts = {
    {18, ExpectedErrorText(18)},  // CURLE_PARTIAL_FILE is not in the table
    {56, ExpectedErrorText(56)},
};

TEST_F(BodyPiecesTest, ConnectionCutMidwayKeepsCompletedLinesAndDropsTheUnfinishedOne) {
  const std::string complete = AocLine("2001") + "\r\n" + AocLine("2002") + "\n";
  const std::string unfinished = AocLine("2003").substr(0, 40);
  const std::string full = complete + AocLine("2003") + "\r\n";
  const std::map<std::string, ScriptedResponse> cases = {
      {"chunked, no last chunk",
       ScriptedResponse::Cut({{complete.substr(0, 30), 0}, {complete.substr(30) + unfinished, 2}})},
      {"content length, closed early", ScriptedResponse::Short(full, complete.size() + unfinished.size())},
  };
  Serve(ScriptedResponse::Whole(""));
  for (const auto& [name, response] : cases) {
    server_.Respond(response);
    host_.events.clear();

    EXPECT_EQ(Poll(), 1) << name;
    EXPECT_EQ(PacketLines(host_), (std::vector<std::string>{AocLine("2001"), AocLine("2002")})) << name;
    EXPECT_EQ(CallNumbers(host_), (std::vector<std::string>{"2001", "2002"})) << name;
    const std::vector<std::string> logs = host_.Logs();
    ASSERT_FALSE(logs.empty()) << name;
    EXPECT_FALSE(Contains(logs, kDone)) << name;
    int code = 0;
    ASSERT_EQ(
        std::sscanf(logs.back().c_str(), KALVENOR_EXPECTED_FAILURE_HEAD "%d)", &code),
        1)
        << name << ": last message " << logs.back();
    ASSERT_TRUE(kCutConnectionTexts.count(code)) << name << ": code " << code;
    EXPECT_EQ(logs.back(), FailureMessage(code, kCutConnectionTexts.at(code))) << name;
  }
}

TEST_F(BodyPiecesTest, LastLineWithoutLineEndIsParsedOnceAfterTheTransfer) {
  const std::string first = AocLine("3001");
  const std::string last = AocLine("3002");
  Serve(ScriptedResponse::Chunked({{first + "\r\n" + last.substr(0, 10), 0}, {last.substr(10), 2}}));
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(PacketLines(host_), (std::vector<std::string>{first, last}));
  EXPECT_EQ(CallNumbers(host_), (std::vector<std::string>{"3001", "3002"}));

  // The last line comes after the last piece is done and before the end.
  const std::vector<std::string> logs = host_.Logs();
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(logs.back(), kDone);
  EXPECT_EQ(logs[logs.size() - 3], kPacketHead + last);
  EXPECT_EQ(logs[logs.size() - 4].rfind(kWriteLeaveHead, 0), 0u) << logs[logs.size() - 4];
  EXPECT_EQ(WritePieces(host_).lines, 1);
}

}  // namespace
}  // namespace kalvenor::testing
