// The common frame of the integration tests: a recording host, a server on
// 127.0.0.1 and a few views of what the host was told.
#ifndef KALVENOR_TESTS_INTEGRATION_INTEGRATION_FIXTURE_H_
#define KALVENOR_TESTS_INTEGRATION_INTEGRATION_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "tests/integration/aoc_lines.h"
#include "tests/support/test_server.h"
#include "tests/support/recording_host.h"

namespace kalvenor::testing {

// The raw lines the parser was handed, from its "Primljen je paket
// podataka: " messages, in order.
inline std::vector<std::string> PacketLines(const RecordingHost& host) {
  std::vector<std::string> lines;
  const std::string prefix = kPacketHead;
  for (const std::string& text : host.Logs()) {
    if (text.compare(0, prefix.size(), prefix) == 0) lines.push_back(text.substr(prefix.size()));
  }
  return lines;
}

// The numbers of the calls handed to the host, in order.
inline std::vector<std::string> CallNumbers(const RecordingHost& host) {
  std::vector<std::string> numbers;
  for (const RecordedCall& call : host.Calls()) numbers.push_back(call.number);
  return numbers;
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class IntegrationTest : public ::testing::Test {
 protected:
  // Starts the server with one scripted response for every request and
  // points the host at it.
  void Serve(ScriptedResponse response) {
    server_.Respond(std::move(response));
    ASSERT_TRUE(server_.Start()) << "the test server did not start";
    host_.port = server_.port();
  }

  int Poll() { return PollServer(host_.record()); }

  std::string Port() const { return std::to_string(host_.port); }

  RecordingHost host_;
  TestServer server_;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_INTEGRATION_INTEGRATION_FIXTURE_H_
