// Running out of memory inside libcurl's callbacks. This executable replaces
// the global operator new with one that can be armed to refuse large
// allocations, so it is built without sanitizers that bring their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "aoc_client/line_splitter.h"
#include "aoc_client/request_cycle.h"
#include "aoc_client/trace_context.h"
#include "aoc_client/trace_forwarding.h"
#include "aoc_client/write_context.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_curl.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace {

// Allocations above this many bytes throw while armed; 0 disarms.
size_t g_refuse_above = 0;
int g_refused = 0;

void* Allocate(size_t size) {
  if (g_refuse_above != 0 && size > g_refuse_above) {
    ++g_refused;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Arms the refusal for the lifetime of the object.
class RefuseLargeAllocations {
 public:
  explicit RefuseLargeAllocations(size_t above) {
    g_refused = 0;
    g_refuse_above = above;
  }
  ~RefuseLargeAllocations() { g_refuse_above = 0; }
  RefuseLargeAllocations(const RefuseLargeAllocations&) = delete;
  RefuseLargeAllocations& operator=(const RefuseLargeAllocations&) = delete;
};

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace kalvenor {
namespace {

using testing::FakeCurl;
using testing::RecordingHost;

constexpr size_t kLimit = 256 * 1024;

class OutOfMemoryTest : public ::testing::Test {
 protected:
  testing::ScopedScriptedEnv scripted_;
  RecordingHost host_;
};

TEST_F(OutOfMemoryTest, GrowingLineThatCannotGetMemoryRefusesThePiece) {
  WriteContext context;
  context.pHost = host_.record();
  std::string piece = "first line\r\n" + std::string(4 * kLimit, 'x');
  size_t result = 1;
  {
    RefuseLargeAllocations refuse(kLimit);
    EXPECT_NO_THROW(result = fnWriteFunc(piece.data(), 1, piece.size(), &context));
  }
  EXPECT_GT(g_refused, 0);
  EXPECT_EQ(result, 0u);
  // The line ended before the failure stays handed over.
  const std::vector<std::string> logs = host_.Logs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[0], testing::WriteEnterMessage(1, static_cast<int>(piece.size())));
  EXPECT_EQ(logs[1], kalvenor::testing::kPacketHead + std::string("first line"));
}

TEST_F(OutOfMemoryTest, WriteErrorEndsThePollWithCode23) {
  FakeCurl curl;
  int pieces = 0;
  curl.transfer = [&pieces](FakeCurl& fake) {
    const std::string piece(kLimit / 4, 'y');  // one line that never ends
    RefuseLargeAllocations refuse(kLimit);
    for (; pieces < 64; ++pieces) {
      // libcurl ends the transfer when the callback takes less than the piece.
      if (fake.Write(piece) != piece.size()) return CURLE_WRITE_ERROR;
    }
    return CURLE_OK;
  };
  EXPECT_EQ(PollServer(host_.record()), 1);
  EXPECT_LT(pieces, 64);
  const std::vector<std::string> logs = host_.Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), kalvenor::testing::FailureMessage(23, kalvenor::testing::ExpectedErrorText(23)));
  EXPECT_EQ(curl.cleanups, 1);
}

TEST_F(OutOfMemoryTest, HeaderBlockThatCannotBeMaskedIsNotShownAndTheNextIsStillMasked) {
  // The first block ends inside the credential; the second goes on with it.
  std::string block = "Authorization: Basic " + std::string(2 * kLimit, 'z');
  std::string next = "zzzz\r\nHost: aoc\r\n";
  TraceContext trace;
  trace.pHost = host_.record();
  int result = -1;
  {
    RefuseLargeAllocations refuse(kLimit);
    EXPECT_NO_THROW(result = fnDebugFunc(nullptr, CURLINFO_HEADER_OUT, block.data(), block.size(), &trace));
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host_.SentBlocks().empty());
  EXPECT_EQ(fnDebugFunc(nullptr, CURLINFO_HEADER_OUT, next.data(), next.size(), &trace), 0);
  EXPECT_EQ(host_.SentBlocks(), std::vector<std::string>{"****\r\nHost: aoc\r\n"});
}

}  // namespace
}  // namespace kalvenor
