// Large bodies from a real server on 127.0.0.1: a million lines sent in
// pieces of random size, and 256 MiB without a single line end, which is
// too long to be a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "tests/faults/memory_probe.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"
#include "tests/support/counting_host.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::testing {
namespace {

using faults::PeakResidentBytes;
using faults::ResetPeakResident;
using faults::ResidentBytes;
using faults::UnderAddressSanitizer;

constexpr int64_t kFirstLine = 1;
constexpr int64_t kLines = 1000000;

// Sends `body` in pieces of random size (1 byte to 64 KiB, evenly spread
// over their orders of magnitude), pausing after half of them so that the
// client mostly reads the pieces as they come rather than in full buffers.
void SendInRandomPieces(int socket, const std::string& body, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> magnitude(0.0, 16.0);
  size_t at = 0;
  while (at < body.size()) {
    size_t length = static_cast<size_t>(std::exp2(magnitude(random)));
    if (length > body.size() - at) length = body.size() - at;
    if (!SendAll(socket, std::string_view(body).substr(at, length))) return;
    at += length;
    if (random() % 2 == 0) usleep(300);
  }
}

TEST(LargeBody, AMillionLinesInRandomPiecesDeliverEveryValidCallOnceAndInOrder) {
  ChildServer server(
      [](int socket, int) {
        std::mt19937 random(20261223);
        std::string body;
        body.reserve(static_cast<size_t>(kLines) * 100);
        for (int64_t i = kFirstLine; i < kFirstLine + kLines; ++i) {
          body += NumberedLine(i);
          if (i == kFirstLine + kLines - 1) break;  // the last line has no line end
          static const char* const kEnds[] = {"\r\n", "\n", "\r"};
          body += kEnds[random() % 3];
        }
        SendAll(socket, Head(body.size()));
        SendInRandomPieces(socket, body, 7);
      },
      1, 300);
  CountingHost host;
  host.port = server.port();
  host.ExpectFromLine(kFirstLine);
  EXPECT_EQ(PollServer(host.record()), 0);
  EXPECT_TRUE(server.Finish());

  int64_t valid = 0;
  int64_t told_invalid = 0;
  for (int64_t i = kFirstLine; i < kFirstLine + kLines; ++i) {
    if (IsValidNumberedLine(i)) {
      ++valid;
    } else if (!IsDroppedNumberedLine(i)) {
      ++told_invalid;
    }
  }
  EXPECT_TRUE(host.problems.empty()) << host.problems.front();
  EXPECT_EQ(host.counts.calls, valid);
  EXPECT_EQ(host.next_line, kFirstLine + kLines);  // the last line, parsed after the transfer
  EXPECT_EQ(host.packets, kLines);
  EXPECT_EQ(host.valid_logs, valid);
  EXPECT_EQ(host.invalid_logs, told_invalid);
  EXPECT_EQ(host.raw_lines, told_invalid);
  ASSERT_EQ(host.cycle_logs.size(), 4u);
  EXPECT_EQ(host.cycle_logs.back(), kDone);
  EXPECT_EQ(host.traces, 2 * host.pieces);
  std::printf("1,000,000 lines: %lld calls in %lld pieces of %lld distinct sizes, %lld to %lld bytes\n",
              static_cast<long long>(host.counts.calls), static_cast<long long>(host.pieces),
              static_cast<long long>(host.DistinctPieceSizes()),
              static_cast<long long>(host.smallest_piece), static_cast<long long>(host.largest_piece));
}

TEST(LargeBody, A256MiBBodyWithoutALineEndIsReportedAsTooLongInBoundedMemory) {
  constexpr size_t kBody = size_t{256} << 20;
  const std::string line = NumberedLine(1);  // a valid call; the filler is field 26 and on
  ChildServer server(
      [&line](int socket, int) {
        SendAll(socket, Head(kBody));
        SendAll(socket, line);
        SendRepeated(socket, std::string(1 << 20, 'x'), kBody - line.size());
      },
      1, 300);
  CountingHost host;
  host.port = server.port();
  host.ExpectFromLine(1);
  const size_t resident_before = ResidentBytes();
  ResetPeakResident();
  EXPECT_EQ(PollServer(host.record()), 0);
  const size_t peak = PeakResidentBytes();
  EXPECT_TRUE(server.Finish());

  // The line is far longer than a line may be: it is neither parsed nor
  // delivered, and one message gives its length and first 64 bytes.
  EXPECT_TRUE(host.problems.empty()) << host.problems.front();
  EXPECT_EQ(host.counts.calls, 0);
  EXPECT_EQ(host.packets, 0);
  EXPECT_EQ(host.invalid_logs, 0);
  ASSERT_EQ(host.cycle_logs.size(), 5u);
  const std::string head = (line + std::string(64, 'x')).substr(0, 64);
  EXPECT_EQ(host.cycle_logs[3], testing::TooLongMessage(268435456, head));
  EXPECT_EQ(host.cycle_logs.back(), kDone);

  const double growth = static_cast<double>(peak > resident_before ? peak - resident_before : 0);
  std::printf("256 MiB body: peak resident growth %.1f MiB\n", growth / (1 << 20));
  // The line buffer stops at 1 MiB; libcurl and the host add a few more.
  if (!UnderAddressSanitizer()) {
    EXPECT_LE(growth, 16.0 * (1 << 20));
  }
}

}  // namespace
}  // namespace kalvenor::testing
