// One whole run of the polling loop against a real server, on the real
// clock: every message of a successful poll, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aoc_client/request_cycle.h"
#include "driver/polling_loop.h"
#include "tests/integration/integration_fixture.h"

namespace kalvenor::testing {
namespace {

class WholeRunTest : public IntegrationTest {};

TEST_F(WholeRunTest, SuccessfulPollLogsEveryStageInOrder) {
  const std::string first = AocLine("4001");
  const std::string second = AocLine("4002");
  const std::string piece1 = first + "\r\n" + second.substr(0, 25);
  const std::string piece2 = second.substr(25) + "\r\n";
  Serve(ScriptedResponse::Chunked({{piece1, 0}, {piece2, 5}}));
  host_.path = "/calls";
  host_.user = "operator";
  host_.password = "s3cret";
  host_.interval = -1;  // a poll on the first pass
  host_.stop = [this](int) { return !host_.PollResults().empty(); };

  EXPECT_EQ(RunPollingLoop(host_.record(), &PollServer), 0);

  const int n1 = static_cast<int>(piece1.size());
  const int n2 = static_cast<int>(piece2.size());
  EXPECT_EQ(host_.Logs(), (std::vector<std::string>{
                              kCheck,
                              kConnecting,
                              "http://127.0.0.1:" + Port() + "/calls",
                              kSending,
                              WriteEnterMessage(1, n1),
                              kPacketHead + first,
                              CallDescription("4001"),
                              WriteLeaveMessage(1, n1, 1),
                              WriteEnterMessage(1, n2),
                              kPacketHead + second,
                              CallDescription("4002"),
                              WriteLeaveMessage(1, n2, 1),
                              kDone,
                              kUnloading,
                          }));
  EXPECT_EQ(host_.PollResults(), std::vector<int32_t>{0});

  // The host's other callbacks in their places: credentials before the
  // first message of the cycle, each call after its description, the
  // result after the end of the cycle and the stop answer before goodbye.
  std::string sequence;
  for (char kind : host_.Sequence()) {
    if (kind != 'S' && kind != 'I' && kind != 'O') sequence += kind;
  }
  EXPECT_EQ(sequence, "LUPLLLLLLCLLLLCLLRL");
  ASSERT_GE(host_.events.size(), 2u);
  EXPECT_EQ(host_.events.front().kind, HostEvent::kStop);
  EXPECT_EQ(host_.events.front().number, 0);
  EXPECT_EQ(host_.events[host_.events.size() - 2].kind, HostEvent::kStop);
  EXPECT_EQ(host_.events[host_.events.size() - 2].number, 1);

  const std::vector<SeenRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/calls");
}

}  // namespace
}  // namespace kalvenor::testing
