#include "aoc_client/trace_forwarding.h"
#include "aoc_client/transfer_watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aoc_client/progress_context.h"
#include "aoc_client/trace_context.h"
#include "tests/support/expected_texts.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"
#include "tests/support/aoc_line_builder.h"

namespace kalvenor {
namespace {

using testing::Days;
using namespace std::string_literals;
using testing::HostEvent;
using testing::RecordingHost;
using testing::ScriptedEnv;
using testing::kStopped;
using testing::kTimedOut;

// The trace forwarding's record for a host, as the request cycle fills it.
TraceContext TraceOf(RecordingHost& host) {
  TraceContext context;
  context.pHost = host.record();
  return context;
}

// One call of the debug callback with a fresh record for `host`.
int Debug(RecordingHost& host, curl_infotype type, std::string& bytes, size_t size) {
  TraceContext context = TraceOf(host);
  return fnDebugFunc(nullptr, type, bytes.data(), size, &context);
}

class TransferMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = ScriptedEnv::At(0);
    context_.pStart = &start_;
    context_.pHost = host_.record();
    // A reading moves the clock on, so a message that took a second reading
    // would carry a later time than the one the check was made with.
    scripted_.env().SetStepPerReading(5);
  }

  // One progress call at `seconds` after the start stamp.
  int ProgressAt(int64_t seconds) {
    scripted_.env().SetSeconds(seconds);
    return fnProgressFunc(&context_, 1000.0, 10.0, 0.0, 0.0);
  }

  testing::ScopedScriptedEnv scripted_;
  RecordingHost host_;
  KalvenorDateTime start_{};
  ProgressContext context_;
};

TEST_F(TransferMonitorTest, WatchdogAbortsOnlyAfterMoreThanThreeWholeMinutes) {
  struct Case {
    const char* name;
    int64_t seconds;
    int result;
  } cases[] = {
      {"at the start", 0, 0},
      {"3:00", 180, 0},
      {"3:59", 239, 0},
      {"4:00", 240, 1},
      {"a day later", 86400, 1},
      {"clock set back a second", -1, 0},
      {"clock set back 4 minutes", -240, 0},
      {"clock set back a year", -365 * 86400, 0},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    context_.pHost = host.record();
    const int result = ProgressAt(c.seconds);
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(host.Sequence(), "L") << c.name;  // the stop question is not asked
      EXPECT_EQ(host.Logs(), std::vector<std::string>{kTimedOut}) << c.name;
    } else {
      EXPECT_EQ(host.Sequence(), "S") << c.name;  // asked, answered "go on", nothing logged
    }
  }
}

TEST_F(TransferMonitorTest, PastTheLimitAPendingStopLogsOnlyTheTimeOut) {
  host_.stop = [](int) { return true; };
  EXPECT_EQ(ProgressAt(240), 1);
  EXPECT_EQ(host_.stop_calls, 0);
  ASSERT_EQ(host_.LogEvents().size(), 1u);
  EXPECT_EQ(host_.LogEvents()[0].text, kTimedOut);
  EXPECT_EQ(Days(host_.LogEvents()[0].time), Days(ScriptedEnv::At(240)));
}

TEST_F(TransferMonitorTest, WithinTheLimitAStopRequestAbortsTheTransfer) {
  host_.stop = [](int call) { return call == 2; };
  EXPECT_EQ(ProgressAt(10), 0);
  EXPECT_EQ(ProgressAt(-50), 0);
  EXPECT_EQ(ProgressAt(239), 1);
  EXPECT_EQ(host_.Sequence(), "SSSL");
  ASSERT_EQ(host_.LogEvents().size(), 1u);
  EXPECT_EQ(host_.LogEvents()[0].text, kStopped);
  EXPECT_EQ(Days(host_.LogEvents()[0].time), Days(ScriptedEnv::At(239)));
}

TEST_F(TransferMonitorTest, IncomingDataReachesTheHostOneByteAtATime) {
  const std::string bytes = "H\0\r\n\x80\xFF"s;
  for (curl_infotype type : {CURLINFO_HEADER_IN, CURLINFO_DATA_IN, CURLINFO_SSL_DATA_IN}) {
    RecordingHost host;
    std::string copy = bytes;
    EXPECT_EQ(Debug(host, type, copy, copy.size()), 0) << type;
    ASSERT_EQ(host.Sequence(), "IIIIII") << type;
    for (size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(host.events[i].text, bytes.substr(i, 1)) << "type " << type << " byte " << i;
    }
    EXPECT_EQ(copy, bytes) << type;

    RecordingHost empty;
    EXPECT_EQ(Debug(empty, type, copy, 0), 0) << type;
    EXPECT_EQ(empty.Sequence(), "") << "empty block of type " << type;
  }
}

TEST_F(TransferMonitorTest, OutgoingDataReachesTheHostAsOneBlock) {
  const std::string bytes = "POST\0\r\n\xE8x"s;
  for (curl_infotype type : {CURLINFO_HEADER_OUT, CURLINFO_DATA_OUT, CURLINFO_SSL_DATA_OUT}) {
    RecordingHost host;
    std::string copy = bytes;
    EXPECT_EQ(Debug(host, type, copy, copy.size()), 0) << type;
    ASSERT_EQ(host.Sequence(), "O") << type;
    EXPECT_EQ(host.events[0].text, bytes) << type;
    EXPECT_EQ(host.events[0].number, static_cast<int32_t>(bytes.size())) << type;

    RecordingHost empty;
    EXPECT_EQ(Debug(empty, type, copy, 0), 0) << type;
    ASSERT_EQ(empty.Sequence(), "O") << "empty block of type " << type;
    EXPECT_EQ(empty.events[0].number, 0) << "empty block of type " << type;
  }
}

TEST_F(TransferMonitorTest, TextAndUnknownTypesNeverReachTheHost) {
  // Values beyond libcurl's own list are outside the enumeration's range
  // in C++, so the highest one it names stands for "above 6".
  for (curl_infotype type : {CURLINFO_TEXT, CURLINFO_END}) {
    RecordingHost host;
    std::string bytes = "* Connected to aoc\r\n";
    EXPECT_EQ(Debug(host, type, bytes, bytes.size()), 0) << type;
    EXPECT_EQ(host.Sequence(), "") << type;
  }
}

TEST_F(TransferMonitorTest, OutgoingHeadersReachTheHostMaskedAndLibcurlsBytesStayAsTheyWere) {
  const std::string request =
      "GET /calls HTTP/1.1\r\nHost: aoc:8080\r\nAuthorization: Basic b3A6czNjcmV0\r\n"
      "Proxy-Authorization: Basic cDpx\r\nAccept: */*\r\n\r\n";
  TraceContext trace = TraceOf(host_);
  std::string bytes = request;
  EXPECT_EQ(fnDebugFunc(nullptr, CURLINFO_HEADER_OUT, bytes.data(), bytes.size(), &trace), 0);
  EXPECT_EQ(bytes, request);
  EXPECT_EQ(host_.SentBlocks(),
            std::vector<std::string>{
                "GET /calls HTTP/1.1\r\nHost: aoc:8080\r\nAuthorization: ******************\r\n"
                "Proxy-Authorization: **********\r\nAccept: */*\r\n\r\n"});

  // The body goes out as it is, even when it reads like a header.
  std::string body = "Authorization: Basic abc";
  EXPECT_EQ(fnDebugFunc(nullptr, CURLINFO_DATA_OUT, body.data(), body.size(), &trace), 0);
  EXPECT_EQ(host_.SentBlocks().back(), "Authorization: Basic abc");
}

TEST_F(TransferMonitorTest, HeaderTextCutIntoBlocksIsMaskedAcrossTheCuts) {
  // libcurl sends a long request in more than one block: the second starts
  // inside the header name, the third inside the credential; a received
  // block and an empty one between them change nothing.
  TraceContext trace = TraceOf(host_);
  const struct {
    curl_infotype type;
    std::string bytes;
  } blocks[] = {
      {CURLINFO_HEADER_OUT, "GET /" + std::string(40, 'p') + " HTTP/1.1\r\nAutho"},
      {CURLINFO_HEADER_IN, "HTTP/1.1 100 Continue\r\n"},
      {CURLINFO_HEADER_OUT, "rization: Basic YW5h"},
      {CURLINFO_HEADER_OUT, ""},
      {CURLINFO_HEADER_OUT, "OnNlY3JldA==\r\nProxy-Authorization:"},
      {CURLINFO_HEADER_OUT, " Basic cDpx\r\nAccept: */*\r\n\r\n"},
  };
  for (const auto& block : blocks) {
    std::string bytes = block.bytes;
    EXPECT_EQ(fnDebugFunc(nullptr, block.type, bytes.data(), bytes.size(), &trace), 0) << block.bytes;
  }
  EXPECT_EQ(host_.SentBlocks(),
            (std::vector<std::string>{"GET /" + std::string(40, 'p') + " HTTP/1.1\r\nAutho",
                                      "rization: **********", "", "************\r\nProxy-Authorization:",
                                      " **********\r\nAccept: */*\r\n\r\n"}));
}

}  // namespace
}  // namespace kalvenor
