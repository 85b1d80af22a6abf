// The transfer monitor with the real libcurl: a stop request in the middle
// of a slow transfer, and the trace of the conversation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "driver/polling_loop.h"
#include "tests/integration/integration_fixture.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::testing {
namespace {

class TransferMonitorTest : public IntegrationTest {};

int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
  return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.compare(0, prefix.size(), prefix) == 0;
  }));
}

TEST_F(TransferMonitorTest, StopRequestedDuringASlowTransferAbortsItAndEndsTheRun) {
  // The first line at once, then one more every 300 ms: far longer than the
  // stop takes to act, and finished by itself should the stop not come.
  std::vector<BodyPiece> pieces = {{AocLine("5001") + "\r\n", 0}};
  for (int i = 2; i <= 8; ++i) pieces.push_back({AocLine("500" + std::to_string(i)) + "\r\n", 300});
  Serve(ScriptedResponse::Chunked(pieces));
  bool piece_arrived = false;
  host_.on_log = [&](const std::string& text) {
    if (text.rfind(kWriteEnterPrefix, 0) == 0) piece_arrived = true;
  };
  host_.stop = [&](int) { return piece_arrived; };
  host_.interval = -1;

  EXPECT_EQ(RunPollingLoop(host_.record(), &PollServer), 0);

  const std::vector<std::string> logs = host_.Logs();
  EXPECT_EQ(CountStartingWith(logs, kWriteEnterPrefix), 1) << "the transfer went on after the stop";
  EXPECT_EQ(CallNumbers(host_), std::vector<std::string>{"5001"});
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(logs[logs.size() - 4].rfind(kWriteLeaveHead, 0), 0u) << logs[logs.size() - 4];
  EXPECT_EQ(logs[logs.size() - 3], kStopped);
  EXPECT_EQ(logs[logs.size() - 2], testing::FailureMessage(42, testing::ExpectedErrorText(42)));
  EXPECT_EQ(logs.back(), kUnloading);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), std::string(kUnloading)), 1);
  EXPECT_EQ(host_.PollResults(), std::vector<int32_t>{1});
}

TEST_F(TransferMonitorTest, TraceShowsTheRequestMaskedAndEveryByteReceived) {
  const std::string body = AocLine("6001") + "\r\n" + AocLine("6002") + "\r\n";
  Serve(ScriptedResponse::Whole(body).With("X-Kalvenor-Test", "trace"));
  host_.user = "operator";
  host_.password = "s3cret";
  EXPECT_EQ(Poll(), 0);

  // The server got the real credentials.
  ASSERT_EQ(server_.Requests().size(), 1u);
  const std::string credentials = "b3BlcmF0b3I6czNjcmV0";  // operator:s3cret
  EXPECT_EQ(server_.Requests()[0].Header("Authorization"), "Basic " + credentials);

  // The host saw the request with asterisks in their place, same length.
  const std::vector<std::string> sent = host_.SentBlocks();
  ASSERT_EQ(sent.size(), 1u) << "a GET sends one header block";
  const std::string& request = sent[0];
  EXPECT_EQ(request.rfind("GET / HTTP/1.1\r\n", 0), 0u) << request;
  // Everything behind the colon and its blank is masked, the scheme too.
  const std::string masked_line =
      "\r\nAuthorization: " + std::string(std::string("Basic ").size() + credentials.size(), '*') + "\r\n";
  EXPECT_NE(request.find(masked_line), std::string::npos) << request;
  EXPECT_EQ(request.find(credentials), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + Port() + "\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");

  // Received bytes, one per call: the response's header block and then its
  // body, nothing else (libcurl's own informational texts stay out).
  const std::string received = host_.Received();
  const size_t header_end = received.find("\r\n\r\n");
  ASSERT_NE(header_end, std::string::npos) << received;
  const std::string headers = received.substr(0, header_end + 4);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
  EXPECT_NE(headers.find("\r\nX-Kalvenor-Test: trace\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << headers;
  EXPECT_EQ(received.substr(header_end + 4), body);
}

}  // namespace
}  // namespace kalvenor::testing
