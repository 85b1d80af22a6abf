// Running out of memory at every allocation of a short poll. A replaced
// operator new makes the k-th allocation inside a window fail, for every k
// up to the number the poll makes; the window covers the write callback, or
// the trace callback, or the whole request cycle. The host, the clock and
// the transfer script of the test are not counted.
//
// Every run must end with the right messages and result, free every block
// allocated inside the window, release the handle once, and hand the host
// each completed call at most once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "aoc_client/curl_api.h"
#include "aoc_client/request_cycle.h"
#include "platform/os/env.h"
#include "tests/faults/counting_new.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_curl.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::testing {
namespace {

namespace counting_new = faults::counting_new;
using counting_new::Pause;
using counting_new::Resume;

const char* const kWriteText = ExpectedErrorText(23);
const char* const kMemoryText = ExpectedErrorText(27);
constexpr char kHeaderBlock[] =
    "GET /calls HTTP/1.1\r\nHost: 127.0.0.1:80\r\nAuthorization: Basic b3BlcmF0b3I6czNjcmV0\r\n"
    "Accept: */*\r\n\r\n";

// Which of the driver's callbacks count when called from the transfer.
enum class Window { kWrite, kTrace, kCycle };

// --- The test's own code runs paused: host callbacks, clock, curl seam. ---

HostRecord g_host;  // the recording host's own callbacks

int32_t KALVENOR_CALLBACK GetUser(void* c, char* b, int32_t n) { Pause p; return g_host.fnGetUser(c, b, n); }
int32_t KALVENOR_CALLBACK GetPassword(void* c, char* b, int32_t n) {
  Pause p;
  return g_host.fnGetPassword(c, b, n);
}
int32_t KALVENOR_CALLBACK TraceReceived(void* c, const unsigned char* b) {
  Pause p;
  return g_host.fnTraceReceived(c, b);
}
int32_t KALVENOR_CALLBACK TraceSent(void* c, const unsigned char* b, int32_t n) {
  Pause p;
  return g_host.fnTraceSent(c, b, n);
}
int32_t KALVENOR_CALLBACK StopRequested(void* c) { Pause p; return g_host.fnStopRequested(c); }
int32_t KALVENOR_CALLBACK CallRecord(void* c, int32_t kind, const KalvenorDateTime* date,
                                     const KalvenorDateTime* start, const KalvenorDateTimeSpan* span,
                                     const char* number, int32_t reserved, double amount,
                                     const char* called) {
  Pause p;
  return g_host.fnCallRecord(c, kind, date, start, span, number, reserved, amount, called);
}
int32_t KALVENOR_CALLBACK Log(void* c, const KalvenorDateTime* t, const char* text) {
  Pause p;
  return g_host.fnLog(c, t, text);
}
int32_t KALVENOR_CALLBACK PollResult(void* c, int32_t r) { Pause p; return g_host.fnPollResult(c, r); }

class PausedClock final : public platform::Env {
 public:
  KalvenorDateTime Now() override {
    Pause p;
    return clock_.Now();
  }
  void SleepMs(int ms) override {
    Pause p;
    clock_.SleepMs(ms);
  }

 private:
  testing::ScriptedEnv clock_;
};

const CurlApi* g_fake = nullptr;  // FakeCurl's table
Window g_window = Window::kWrite;
curl_write_callback g_write = nullptr;
curl_debug_callback g_debug = nullptr;

curl_progress_callback g_progress = nullptr;

// The driver's callbacks count when the window is theirs or the whole cycle.
size_t CountedWrite(char* data, size_t size, size_t nmemb, void* context) {
  if (g_window == Window::kTrace) return g_write(data, size, nmemb, context);
  Resume r;
  return g_write(data, size, nmemb, context);
}
int CountedDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* context) {
  if (g_window == Window::kWrite) return g_debug(handle, type, data, size, context);
  Resume r;
  return g_debug(handle, type, data, size, context);
}
int CountedProgress(void* context, double a, double b, double c, double d) {
  if (g_window != Window::kCycle) return g_progress(context, a, b, c, d);
  Resume r;
  return g_progress(context, a, b, c, d);
}

CURL* Init() { Pause p; return g_fake->easy_init(); }
void SetLong(CURL* h, CURLoption o, long v) { Pause p; g_fake->set_long(h, o, v); }
void SetText(CURL* h, CURLoption o, const char* v) { Pause p; g_fake->set_text(h, o, v); }
void SetData(CURL* h, CURLoption o, void* v) { Pause p; g_fake->set_data(h, o, v); }
void SetWrite(CURL* h, curl_write_callback c) {
  Pause p;
  g_write = c;
  g_fake->set_write(h, &CountedWrite);
}
void SetDebug(CURL* h, curl_debug_callback c) {
  Pause p;
  g_debug = c;
  g_fake->set_debug(h, &CountedDebug);
}
void SetProgress(CURL* h, curl_progress_callback c) {
  Pause p;
  g_progress = c;
  g_fake->set_progress(h, &CountedProgress);
}
CURLcode Perform(CURL* h) { Pause p; return g_fake->easy_perform(h); }
void Cleanup(CURL* h) { Pause p; g_fake->easy_cleanup(h); }
const CurlApi kCountedApi = {Init, SetLong, SetText, SetData, SetWrite, SetDebug, SetProgress, Perform, Cleanup};

// The body: lines long enough that their buffers grow a few times, cut so
// that lines end in the middle of pieces and one line spans three pieces;
// the last line has no line end.
std::vector<std::string> Pieces() {
  const std::string body = NumberedLine(0) + "\r\n" + NumberedLine(1) + "\n" + NumberedLine(19) +
                           "\r" + NumberedLine(2) + "\r\n" + NumberedLine(3);
  std::vector<std::string> pieces;
  for (size_t at = 0; at < body.size(); at += 70) pieces.push_back(body.substr(at, 70));
  return pieces;
}

CURLcode Transfer(FakeCurl& fake) {
  fake.Debug(CURLINFO_HEADER_OUT, kHeaderBlock);
  for (const std::string& piece : Pieces()) {
    if (fake.Progress() != 0) return CURLE_ABORTED_BY_CALLBACK;
    // libcurl ends the transfer when the callback takes less than it got.
    if (fake.Write(piece) != piece.size()) return CURLE_WRITE_ERROR;
  }
  return CURLE_OK;
}

struct Outcome {
  int result = -1;
  std::vector<std::string> logs;
  std::vector<std::string> calls;
  std::vector<std::string> sent;
  long counted = 0;
  long live = 0;
  long failed = 0;
  int inits = 0;
  int cleanups = 0;
};

Outcome Poll(Window window, long fail_at, bool sticky) {
  RecordingHost host;
  host.path = "/calls&prefix=385";
  HostRecord record = *host.record();
  g_host = record;
  record.fnGetUser = &GetUser;
  record.fnGetPassword = &GetPassword;
  record.fnTraceReceived = &TraceReceived;
  record.fnTraceSent = &TraceSent;
  record.fnStopRequested = &StopRequested;
  record.fnCallRecord = &CallRecord;
  record.fnLog = &Log;
  record.fnPollResult = &PollResult;

  PausedClock clock;
  platform::ScopedEnv clock_scope(&clock);
  FakeCurl fake;
  fake.transfer = &Transfer;
  g_fake = &GetCurlApi();
  ScopedCurlApi api_scope(&kCountedApi);
  g_window = window;

  Outcome out;
  counting_new::Open(fail_at, sticky);
  {
    // Outside the whole-cycle window only the chosen callback counts.
    Pause outside_callbacks;
    if (window == Window::kCycle) {
      Resume whole_cycle;
      out.result = PollServer(&record);
    } else {
      out.result = PollServer(&record);
    }
  }
  counting_new::Close();
  out.counted = counting_new::Counted();
  out.live = counting_new::Live();
  out.failed = counting_new::Failed();
  out.logs = host.Logs();
  for (const testing::RecordedCall& call : host.Calls()) out.calls.push_back(call.number);
  out.sent = host.SentBlocks();
  out.inits = fake.inits;
  out.cleanups = fake.cleanups;
  return out;
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A run in which nothing fails: how many allocations the window sees.
Outcome Baseline(Window window) {
  const Outcome full = Poll(window, 0, false);
  EXPECT_EQ(full.result, 0);
  EXPECT_EQ(full.calls, (std::vector<std::string>{DeliveredNumber(0), DeliveredNumber(1),
                                                  DeliveredNumber(2), DeliveredNumber(3)}));
  EXPECT_EQ(full.logs.back(), kDone);
  EXPECT_EQ(full.live, 0);
  EXPECT_GT(full.counted, 0);
  std::printf("window %d: %ld allocations\n", static_cast<int>(window), full.counted);
  return full;
}

TEST(AllocCountdown, OutOfMemoryInTheWriteCallbackEndsThePollWithTheWriteError) {
  const Outcome full = Baseline(Window::kWrite);
  size_t previous_calls = 0;
  for (long k = 1; k <= full.counted; ++k) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE("allocation " + std::to_string(k) + (sticky ? " and all later ones" : " alone"));
      const Outcome out = Poll(Window::kWrite, k, sticky);
      EXPECT_GE(out.failed, 1);
      EXPECT_EQ(out.result, 1);
      EXPECT_EQ(out.logs.back(), FailureMessage(23, kWriteText));
      EXPECT_TRUE(IsPrefix(out.calls, full.calls)) << out.calls.size() << " calls";
      EXPECT_LT(out.calls.size(), full.calls.size());  // the last line never comes
      if (!sticky) {
        EXPECT_GE(out.calls.size(), previous_calls);  // a later failure keeps as much
        previous_calls = out.calls.size();
      }
      EXPECT_EQ(out.live, 0) << "blocks allocated in the write callback and never freed";
      EXPECT_EQ(out.inits, 1);
      EXPECT_EQ(out.cleanups, 1);
    }
  }
  // One more than there are: nothing fails and the poll is whole again.
  const Outcome after = Poll(Window::kWrite, full.counted + 1, false);
  EXPECT_EQ(after.failed, 0);
  EXPECT_EQ(after.calls, full.calls);
}

TEST(AllocCountdown, OutOfMemoryInTheTraceOnlyLeavesTheBlockOut) {
  const Outcome full = Baseline(Window::kTrace);
  ASSERT_EQ(full.sent.size(), 1u);
  for (long k = 1; k <= full.counted; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const Outcome out = Poll(Window::kTrace, k, true);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.calls, full.calls);
    EXPECT_TRUE(out.sent.empty());  // not shown rather than shown unmasked
    EXPECT_EQ(out.live, 0);
  }
}

TEST(AllocCountdown, OutOfMemoryAnywhereInTheCycleNeverEscapesNorLeaks) {
  const Outcome full = Baseline(Window::kCycle);
  for (long k = 1; k <= full.counted; ++k) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE("allocation " + std::to_string(k) + (sticky ? " and all later ones" : " alone"));
      Outcome out;
      EXPECT_NO_THROW(out = Poll(Window::kCycle, k, sticky));
      EXPECT_EQ(out.live, 0);
      EXPECT_EQ(out.inits, out.cleanups);
      if (out.result == 0) {
        // Only the trace may fail without failing the poll: its block is
        // left out and everything else goes on.
        EXPECT_TRUE(out.sent.empty());
        EXPECT_EQ(out.calls, full.calls);
        EXPECT_EQ(out.logs.back(), kDone);
        continue;
      }
      EXPECT_EQ(out.result, 1);
      EXPECT_TRUE(IsPrefix(out.calls, full.calls));
      for (const std::string& text : out.logs) EXPECT_NE(text, kDone);
      // A failure that can still be told is told as the write error (in the
      // write callback) or as lack of memory (in the cycle itself).
      if (!sticky) {
        ASSERT_FALSE(out.logs.empty());
        const std::string& last = out.logs.back();
        EXPECT_TRUE(last == FailureMessage(23, kWriteText) || last == FailureMessage(27, kMemoryText))
            << last;
      }
    }
  }
}

}  // namespace
}  // namespace kalvenor::testing
