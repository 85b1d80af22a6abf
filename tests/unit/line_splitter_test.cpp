#include "aoc_client/line_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "aoc_client/write_context.h"
#include "tests/support/expected_texts.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"
#include "tests/support/aoc_line_builder.h"

namespace kalvenor {
namespace {

using testing::Days;
using namespace std::string_literals;
using testing::AocLine;
using testing::HostEvent;
using testing::RecordingHost;
using testing::ScriptedEnv;

const std::string kPacket = testing::kPacketHead;

std::string EnterTrace(size_t size, size_t nmemb) {
  return testing::WriteEnterMessage(static_cast<int>(size), static_cast<int>(nmemb));
}

std::string LeaveTrace(size_t size, size_t nmemb, size_t lines) {
  return testing::WriteLeaveMessage(static_cast<int>(size), static_cast<int>(nmemb), static_cast<int>(lines));
}

class LineSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    Reset();
  }

  void Reset() {
    host_.events.clear();
    context_ = WriteContext{};
    context_.strPrefix = "385";
    context_.pHost = host_.record();
  }

  // Feeds one piece and checks that it is framed by its two trace messages,
  // the second counting the lines handed over in between. Adds those lines
  // to `lines` and returns the count.
  size_t Feed(const std::string& piece, std::vector<std::string>* lines, const std::string& name) {
    const size_t first = host_.events.size();
    std::string copy = piece;
    EXPECT_EQ(fnWriteFunc(copy.data(), 1, copy.size(), &context_), piece.size()) << name;
    std::vector<std::string> logs;
    for (size_t i = first; i < host_.events.size(); ++i) {
      if (host_.events[i].kind == HostEvent::kLog) logs.push_back(host_.events[i].text);
    }
    size_t count = 0;
    for (size_t i = 1; i + 1 < logs.size(); ++i) {
      if (logs[i].compare(0, kPacket.size(), kPacket) == 0) {
        lines->push_back(logs[i].substr(kPacket.size()));
        ++count;
      }
    }
    if (logs.size() < 2) {
      ADD_FAILURE() << name << ": a piece logs two trace messages";
      return count;
    }
    EXPECT_EQ(logs.front(), EnterTrace(1, piece.size())) << name;
    EXPECT_EQ(logs.back(), LeaveTrace(1, piece.size(), count)) << name;
    return count;
  }

  // Ends the body as a successful transfer does (FinishLastLine); gives the
  // lines handed over then: what the pieces left without a line end.
  std::vector<std::string> Finish() {
    const size_t first = host_.events.size();
    FinishLastLine(&context_);
    std::vector<std::string> lines;
    for (size_t i = first; i < host_.events.size(); ++i) {
      const HostEvent& event = host_.events[i];
      if (event.kind == HostEvent::kLog && event.text.compare(0, kPacket.size(), kPacket) == 0) {
        lines.push_back(event.text.substr(kPacket.size()));
      }
    }
    return lines;
  }

  // Feeds the pieces in order; gives the lines handed over.
  std::vector<std::string> FeedAll(const std::vector<std::string>& pieces,
                                   std::vector<size_t>* counts, const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
      const size_t count = Feed(piece, &lines, name);
      if (counts != nullptr) counts->push_back(count);
    }
    return lines;
  }

  testing::ScopedScriptedEnv scripted_;
  RecordingHost host_;
  WriteContext context_;
};

TEST_F(LineSplitterTest, BodiesGiveTheirLinesAndTheTraceCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    std::vector<size_t> counts;
    std::string rest;
    int after_cr;
  } cases[] = {
      {"CR LF", {"a\r\nb\r\n"}, {"a", "b"}, {2}, "", 0},
      {"LF", {"a\nb\n"}, {"a", "b"}, {2}, "", 0},
      {"CR", {"a\rb\r"}, {"a", "b"}, {2}, "", 1},
      {"LF CR", {"a\n\rb\n"}, {"a", "", "b"}, {3}, "", 0},
      {"LF CR LF", {"a\n\r\nb\n"}, {"a", "", "b"}, {3}, "", 0},
      {"CR CR", {"a\r\rb\r\n"}, {"a", "", "b"}, {3}, "", 0},
      {"LF LF", {"a\n\nb\n"}, {"a", "", "b"}, {3}, "", 0},
      {"CR LF CR LF", {"a\r\n\r\n"}, {"a", ""}, {2}, "", 0},
      {"LF alone", {"\n"}, {""}, {1}, "", 0},
      {"trailing line without a line end", {"a\r\nrest"}, {"a"}, {1}, "rest", 0},
      {"no line end at all", {"only"}, {}, {0}, "only", 0},
      {"empty body", {}, {}, {}, "", 0},
      {"piece of 0 bytes", {""}, {}, {0}, "", 0},
      {"CR ends a piece, LF starts the next", {"a\r", "\nb\n"}, {"a", "b"}, {1, 1}, "", 0},
      {"CR LF split by empty pieces", {"a", "", "\r", "", "\n"}, {"a"}, {0, 0, 1, 0, 0}, "", 0},
      {"line cut over three pieces", {"ab", "c", "d\r\n"}, {"abcd"}, {0, 0, 1}, "", 0},
      {"CR then CR in the next piece", {"a\r", "\r"}, {"a", ""}, {1, 1}, "", 1},
      {"CR then text in the next piece", {"\r", "x"}, {""}, {1, 0}, "x", 0},
      {"tabs, bars and high bytes", {"\t\x80 \xFF|\x9A\t\r\n"}, {"\t\x80 \xFF|\x9A\t"}, {1}, "",
       0},
  };
  for (const Case& c : cases) {
    Reset();
    std::vector<size_t> counts;
    EXPECT_EQ(FeedAll(c.pieces, &counts, c.name), c.lines) << c.name;
    EXPECT_EQ(counts, c.counts) << c.name;
    // What the pieces left shows in what an LF does next: right after a CR
    // it only completes that line end; otherwise it ends the rest as a line.
    std::vector<std::string> next;
    Feed("\n", &next, std::string(c.name) + ", then LF");
    EXPECT_EQ(next, c.after_cr ? std::vector<std::string>{} : std::vector<std::string>{c.rest}) << c.name;
  }
}

TEST_F(LineSplitterTest, EveryByteButCrAndLfIsKeptUnchanged) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes.push_back(static_cast<char>(b));
  }
  bytes.push_back('\0');  // last, so the logged text shows all the others
  ASSERT_EQ(bytes.size(), 254u);

  std::vector<std::string> lines;
  EXPECT_EQ(Feed(bytes, &lines, "bytes 0 to 255"), 0u);
  EXPECT_EQ(Feed("\r\n", &lines, "line end"), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], bytes.substr(0, 253));  // as logged: up to the NUL
  EXPECT_TRUE(Finish().empty());
}

TEST_F(LineSplitterTest, LinesGoToTheParserWithThePrefix) {
  const std::string call = AocLine();
  std::vector<std::string> lines;
  EXPECT_EQ(Feed(call + "\r\n" + call + "\n", &lines, "two calls"), 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{call, call}));
  const std::vector<testing::RecordedCall> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].number, "123456");
  EXPECT_EQ(calls[1].number, "123456");
}

TEST_F(LineSplitterTest, TraceMessagesCarryTheirOwnReadingsAndTheSizeArguments) {
  scripted_.env().SetStepPerReading(1);
  std::string piece = "abc\r\ndef\nghi";
  EXPECT_EQ(fnWriteFunc(piece.data(), 4, 3, &context_), 12u);
  const std::vector<HostEvent> logs = host_.LogEvents();
  ASSERT_EQ(logs.size(), 8u);  // trace, three messages for each line, trace
  EXPECT_EQ(logs.front().text, EnterTrace(4, 3));
  EXPECT_EQ(logs.back().text, LeaveTrace(4, 3, 2));
  EXPECT_EQ(Days(logs.front().time), Days(ScriptedEnv::At(0)));
  EXPECT_EQ(Days(logs[1].time), Days(ScriptedEnv::At(1)));  // the first line's entry time
  EXPECT_EQ(Days(logs[4].time), Days(ScriptedEnv::At(2)));  // the second line's
  EXPECT_EQ(Days(logs.back().time), Days(ScriptedEnv::At(3)));
  EXPECT_EQ(Finish(), std::vector<std::string>{"ghi"});
}

// A body of a few hundred lines with every kind of line end, and the lines
// it is made of.
struct SampleBody {
  std::string body;
  std::vector<std::string> lines;
  std::vector<std::string> numbers;  // of the valid calls among them, in order
  std::string rest;                  // the last line, left without a line end
};

SampleBody MakeSampleBody() {
  std::mt19937 random(20261223u);
  const char* const ends[] = {"\r\n", "\n", "\r"};
  const char alphabet[] = "abcXYZ019 \t|:#,.-\x80\x9A\xE8\xFF";
  SampleBody sample;
  std::string previous_end;
  for (int i = 0; i < 200; ++i) {
    std::string text;
    if (i % 50 == 7) {
      const std::string number = std::to_string(1000 + i);
      text = AocLine({{13, number}});
      sample.numbers.push_back(number);
    } else if (random() % 4 != 0) {
      const size_t length = random() % 9;
      for (size_t k = 0; k < length; ++k) text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    }  // else an empty line
    std::string end = ends[random() % 3];
    // An empty line right after a CR must not begin with LF, or the LF
    // would join the CR as one line end.
    if (previous_end == "\r" && text.empty() && end == "\n") end = "\r";
    sample.body += text + end;
    sample.lines.push_back(text);
    previous_end = end;
  }
  sample.rest = "tail without a line end";
  sample.body += sample.rest;
  return sample;
}

TEST_F(LineSplitterTest, CuttingTheBodyAnywhereGivesTheSameLinesOnceInOrder) {
  const SampleBody sample = MakeSampleBody();
  for (const char* pair : {"\r\n", "\n\n", "\r\r", "\n\r"}) {
    ASSERT_NE(sample.body.find(pair), std::string::npos) << "the sample lacks a pair of line ends";
  }

  auto check = [&](const std::vector<std::string>& pieces, const std::string& name) {
    Reset();
    std::vector<size_t> counts;
    const std::vector<std::string> lines = FeedAll(pieces, &counts, name);
    EXPECT_EQ(lines, sample.lines) << name;
    EXPECT_EQ(Finish(), std::vector<std::string>{sample.rest}) << name;
    std::vector<std::string> numbers;
    for (const testing::RecordedCall& call : host_.Calls()) numbers.push_back(call.number);
    EXPECT_EQ(numbers, sample.numbers) << name;
    return !::testing::Test::HasFailure();
  };

  ASSERT_TRUE(check({sample.body}, "whole body"));
  for (size_t cut = 0; cut <= sample.body.size(); ++cut) {
    if (!check({sample.body.substr(0, cut), sample.body.substr(cut)},
               "cut at " + std::to_string(cut))) {
      return;
    }
  }

  std::mt19937 random(7u);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<size_t> cuts(1 + random() % 40);
    for (size_t& cut : cuts) cut = random() % (sample.body.size() + 1);
    std::sort(cuts.begin(), cuts.end());  // equal cuts give empty pieces
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
      pieces.push_back(sample.body.substr(from, cut - from));
      from = cut;
    }
    pieces.push_back(sample.body.substr(from));
    if (!check(pieces, "trial " + std::to_string(trial))) return;
  }

  std::vector<std::string> bytes;
  for (char c : sample.body) bytes.emplace_back(1, c);
  check(bytes, "one byte per piece");
}

// The first `length` bytes of a line of letters, which no line end cuts.
std::string Letters(size_t length) {
  std::string text(length, 'a');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

using testing::TooLongMessage;

// The body cut into pieces of `size` bytes.
std::vector<std::string> Cut(const std::string& body, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < body.size(); at += size) pieces.push_back(body.substr(at, size));
  return pieces;
}

TEST_F(LineSplitterTest, LinesLongerThanTheBoundAreDroppedAndReported) {
  ASSERT_EQ(kMaxLineBytes, 1048576u);
  const std::string bound = Letters(kMaxLineBytes);
  const std::string over = Letters(kMaxLineBytes + 1);
  const std::string huge = Letters(3 * kMaxLineBytes + 5);
  const std::string call = AocLine();
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool finish;  // the transfer ends here with success
    std::vector<std::string> outcomes;
    size_t calls;
  } cases[] = {
      {"the bound, one piece", {bound + "\n"}, false, {"parsed 1048576"}, 0},
      {"one over, one piece", {over + "\n"}, false, {TooLongMessage(kMaxLineBytes + 1, over)}, 0},
      {"the bound, 1000-byte pieces", Cut(bound + "\r\n", 1000), false, {"parsed 1048576"}, 0},
      {"one over, 1000-byte pieces", Cut(over + "\r\n", 1000), false,
       {TooLongMessage(kMaxLineBytes + 1, over)}, 0},
      {"one over, cut right at the bound", {bound, "y\n"}, false,
       {TooLongMessage(kMaxLineBytes + 1, bound)}, 0},
      {"3 MiB in 16 KiB pieces, then lines", Cut(huge + "\r\n" + call + "\r\n" + "x\n", 16384), false,
       {TooLongMessage(huge.size(), huge), "parsed " + std::to_string(call.size()), "parsed 1"}, 1},
      {"one over, CR ending a piece, LF the next", {over + "\r", "\n" + call + "\n"}, false,
       {TooLongMessage(kMaxLineBytes + 1, over), "parsed " + std::to_string(call.size())}, 1},
      {"last line without a line break, the bound", Cut(call + "\n" + bound, 4096), true,
       {"parsed " + std::to_string(call.size()), "parsed 1048576"}, 1},
      {"last line without a line break, one over", Cut(call + "\n" + over, 4096), true,
       {"parsed " + std::to_string(call.size()), TooLongMessage(kMaxLineBytes + 1, over)}, 1},
      {"last line without a line break, 3 MiB", Cut(huge, 16384), true,
       {TooLongMessage(huge.size(), huge)}, 0},
  };
  for (const Case& c : cases) {
    Reset();
    size_t processed = 0;
    for (const std::string& piece : c.pieces) {
      std::string copy = piece;
      ASSERT_EQ(fnWriteFunc(copy.data(), 1, copy.size(), &context_), piece.size()) << c.name;
      // The line buffer never grows past the bound.
      ASSERT_LE(context_.strLine.capacity(), kMaxLineBytes) << c.name;
      const std::string leave = host_.Logs().back();
      processed += std::stoul(leave.substr(leave.rfind('=') + 1));
    }
    if (c.finish) FinishLastLine(&context_);
    std::vector<std::string> outcomes;
    for (const std::string& log : host_.Logs()) {
      if (log.compare(0, kPacket.size(), kPacket) == 0) {
        outcomes.push_back("parsed " + std::to_string(log.size() - kPacket.size()));
      } else if (log.rfind(testing::kTooLongHead, 0) == 0) {
        outcomes.push_back(log);
      }
    }
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    // A line too long to parse counts as a line processed; the last line of
    // a body without a line break is handed over after the pieces.
    EXPECT_EQ(processed, c.outcomes.size() - (c.finish ? 1 : 0)) << c.name;
    EXPECT_EQ(host_.Calls().size(), c.calls) << c.name;
    EXPECT_TRUE(Finish().empty()) << c.name << ": nothing of the lines is left over";
  }
}

}  // namespace
}  // namespace kalvenor
