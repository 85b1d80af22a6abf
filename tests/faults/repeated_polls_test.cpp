// A hundred polls in a row through the polling loop against a real server:
// every poll delivers every valid call once, and the process's heap does
// not grow between the 10th and the 100th poll (leaks themselves are
// reported by LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "aoc_client/request_cycle.h"
#include "driver/polling_loop.h"
#include "platform/os/env.h"
#include "tests/faults/memory_probe.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"
#include "tests/support/counting_host.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::testing {
namespace {

using faults::HeapBytesInUse;
using faults::HeapCountIsExact;
using faults::ResidentBytes;

constexpr int kPolls = 100;
constexpr int64_t kLinesPerPoll = 200;

// The system's clock without the wait after each poll.
class NoWaitClock final : public platform::Env {
 public:
  KalvenorDateTime Now() override { return platform::Env::Default()->Now(); }
  void SleepMs(int) override {}
};

TEST(RepeatedPolls, AHundredPollsDeliverEveryCallAndTheHeapStaysFlat) {
  std::string body;
  for (int64_t i = 0; i < kLinesPerPoll; ++i) body += NumberedLine(i) + (i % 2 == 0 ? "\r\n" : "\n");
  ChildServer server([&body](int socket, int) { SendAll(socket, Head(body.size()) + body); }, kPolls,
                     120);
  NoWaitClock clock;
  platform::ScopedEnv clock_scope(&clock);
  CountingHost host;
  host.port = server.port();
  host.keep_cycle_logs = false;
  host.poll_results.reserve(kPolls + 1);

  int64_t valid_per_poll = 0;
  int64_t after_last_valid = 0;  // where the host's count stands after a whole poll
  for (int64_t i = 0; i < kLinesPerPoll; ++i) {
    if (!IsValidNumberedLine(i)) continue;
    ++valid_per_poll;
    after_last_valid = i + 1;
  }
  size_t heap_at_10 = 0;
  size_t heap_at_100 = 0;
  size_t resident_at_10 = 0;
  size_t resident_at_100 = 0;
  int64_t short_polls = 0;
  host.on_poll_result = [&](int32_t) {
    const size_t polls = host.poll_results.size();
    if (host.next_line != after_last_valid) ++short_polls;  // not every call of the poll came
    host.ExpectFromLine(0);
    if (polls == 10) {
      heap_at_10 = HeapBytesInUse();
      resident_at_10 = ResidentBytes();
    }
    if (polls == kPolls) {
      heap_at_100 = HeapBytesInUse();
      resident_at_100 = ResidentBytes();
    }
  };
  host.stop_after_polls = kPolls;

  EXPECT_EQ(RunPollingLoop(host.record(), &PollServer), 0);
  EXPECT_TRUE(server.Finish());

  EXPECT_EQ(host.poll_results, std::vector<int32_t>(kPolls, 0));
  EXPECT_EQ(host.counts.calls, valid_per_poll * kPolls);
  EXPECT_TRUE(host.problems.empty()) << host.problems.front();
  EXPECT_EQ(short_polls, 0);
  EXPECT_EQ(host.last_cycle_log, kUnloading);

  const long long heap_growth = static_cast<long long>(heap_at_100) - static_cast<long long>(heap_at_10);
  const long long resident_growth =
      static_cast<long long>(resident_at_100) - static_cast<long long>(resident_at_10);
  std::printf("polls 10 to 100: heap %zu -> %zu bytes (%+lld), resident %zu -> %zu KiB (%+lld KiB)\n",
              heap_at_10, heap_at_100, heap_growth, resident_at_10 / 1024, resident_at_100 / 1024,
              resident_growth / 1024);
  // Ninety polls: a leak of a single byte per poll would show.
  if (HeapCountIsExact()) {
    EXPECT_EQ(heap_growth, 0);
  } else {
    std::printf("(glibc's per-thread cache is on, so the heap figure is rough; the test command "
                "turns it off with GLIBC_TUNABLES=glibc.malloc.tcache_count=0)\n");
    EXPECT_LE(heap_growth, 64 * 1024);
  }
}

}  // namespace
}  // namespace kalvenor::testing
