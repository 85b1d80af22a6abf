// The line splitter per MiB of body: ordinary call lines in libcurl-sized
// pieces, long lines, and pieces of one byte; and two checks that its cost
// grows linearly with the body (one ever longer line, ever more tiny pieces).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "aoc_client/line_splitter.h"
#include "aoc_client/write_context.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/null_host.h"

namespace kalvenor::bench {
namespace {

using testing::FixedSizeLine;
using testing::NullHost;
using testing::kCallPrefix;
using testing::kFixedSizeLineBytes;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kCurlPiece = 16384;  // CURL_MAX_WRITE_SIZE, libcurl's usual piece
constexpr size_t kLongLine = 64 * 1024;

// A body of whole call lines of about `bytes` bytes, each `line_bytes` long
// (the unread last field is widened to make long lines).
std::string Body(size_t bytes, size_t line_bytes) {
  std::string body;
  body.reserve(bytes + line_bytes);
  for (uint64_t i = 0; body.size() < bytes; ++i) {
    std::string line = FixedSizeLine(i);
    if (line.size() + 2 < line_bytes) line.append(line_bytes - 2 - line.size(), 'x');
    body += line;
    body += "\r\n";
  }
  return body;
}

int64_t CountLines(const std::string& body) {
  return static_cast<int64_t>(std::count(body.begin(), body.end(), '\n'));
}

// Feeds the body through fnWriteFunc, as libcurl does, in pieces of `piece`.
void Split(HostRecord* record, std::string& body, size_t piece) {
  WriteContext context;
  context.strPrefix = kCallPrefix;
  context.pHost = record;
  for (size_t at = 0; at < body.size(); at += piece) {
    const size_t length = std::min(piece, body.size() - at);
    fnWriteFunc(body.data() + at, 1, length, &context);
  }
}

void RunSplit(benchmark::State& state, std::string body, size_t piece, int64_t calls_per_body) {
  NullHost host;
  HostRecord* record = host.record();
  for (auto _ : state) Split(record, body, piece);
  const int64_t bodies = static_cast<int64_t>(state.iterations());
  if (host.counts.calls != bodies * calls_per_body) {
    state.SkipWithError("not every line of the body was delivered");
  }
  state.SetBytesProcessed(bodies * static_cast<int64_t>(body.size()));
  state.SetItemsProcessed(bodies * CountLines(body));
  state.SetComplexityN(static_cast<int64_t>(body.size()));
}

void BM_WriteFunc_short_lines(benchmark::State& state) {
  std::string body = Body(kMiB, kFixedSizeLineBytes);
  const int64_t lines = CountLines(body);
  RunSplit(state, std::move(body), kCurlPiece, lines);
}
BENCHMARK(BM_WriteFunc_short_lines)->Unit(benchmark::kMillisecond);

void BM_WriteFunc_long_lines(benchmark::State& state) {
  std::string body = Body(kMiB, kLongLine);
  const int64_t lines = CountLines(body);
  RunSplit(state, std::move(body), kCurlPiece, lines);
}
BENCHMARK(BM_WriteFunc_long_lines)->Unit(benchmark::kMillisecond);

void BM_WriteFunc_tiny_pieces(benchmark::State& state) {
  std::string body = Body(static_cast<size_t>(state.range(0)), kFixedSizeLineBytes);
  const int64_t lines = CountLines(body);
  RunSplit(state, std::move(body), 1, lines);
}
// The fit is to cost = k * N; its RMS says how far the sizes stray from a
// straight line (a quadratic step would show as a large RMS).
BENCHMARK(BM_WriteFunc_tiny_pieces)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);

// One line without a break of the given size, ended by a single LF: longer
// than a line may be, so the buffer stops at the bound and the rest of the
// bytes are only counted. The cost per MiB must not grow with the line.
void BM_WriteFunc_one_long_line(benchmark::State& state) {
  std::string body(static_cast<size_t>(state.range(0)) - 1, 'x');
  body += '\n';
  RunSplit(state, std::move(body), kCurlPiece, 0);
}
BENCHMARK(BM_WriteFunc_one_long_line)
    ->RangeMultiplier(2)
    ->Range(16 << 20, 64 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace kalvenor::bench
