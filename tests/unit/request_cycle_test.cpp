#include "aoc_client/request_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aoc_client/progress_context.h"
#include "platform/types/date_time.h"
#include "tests/support/fake_curl.h"
#include "tests/support/expected_texts.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"

namespace kalvenor {
namespace {

using testing::kConnecting;
using testing::kSending;
using testing::kDone;
using testing::FakeCurl;
using testing::HostEvent;
using testing::RecordingHost;
using testing::ScriptedEnv;


// Option numbers as libcurl defines them.
enum : int {
  kUserPwd = 10005,
  kUrl = 10002,
  kProgressData = 10057,
  kConnectTimeout = 78,
  kTimeout = 13,
};

class RequestCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.server = "aoc.example";
    host_.port = 8080;
    host_.path = "/calls&prefix=385";
    host_.user = "operator";
    host_.password = "s3cret";
    // Every reading of the clock moves it on by a second, so each message's
    // time tells which reading it carries.
    scripted_.env().SetStepPerReading(1);
  }

  // Seconds since the scripted base of a log event.
  static int64_t SecondsOf(const HostEvent& e) {
    return platform::WholeSeconds(platform::Difference(e.time, ScriptedEnv::At(0)));
  }

  int Poll() { return PollServer(host_.record()); }

  testing::ScopedScriptedEnv scripted_;
  RecordingHost host_;
  FakeCurl curl_;
};

TEST_F(RequestCycleTest, SuccessfulCycleLogsEveryStageAndReleasesItsHandle) {
  curl_.transfer = [](FakeCurl& fake) {
    fake.Write("x");
    return CURLE_OK;
  };
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(curl_.inits, 1);
  EXPECT_EQ(curl_.performs, 1);
  EXPECT_EQ(curl_.cleanups, 1);

  // Credentials first, then the messages with the times the cycle gives them.
  const std::string sequence = host_.Sequence();
  EXPECT_EQ(sequence.substr(0, 2), "UP");
  const std::vector<HostEvent> logs = host_.LogEvents();
  ASSERT_EQ(logs.size(), 9u);
  EXPECT_EQ(logs[0].text, kConnecting);
  EXPECT_EQ(logs[1].text, "http://aoc.example:8080/calls");
  EXPECT_EQ(SecondsOf(logs[1]), SecondsOf(logs[0])) << "the URL carries the time of the first message";
  EXPECT_EQ(logs[2].text, kSending);
  EXPECT_GT(SecondsOf(logs[2]), SecondsOf(logs[1]));
  EXPECT_EQ(logs[3].text, testing::WriteEnterMessage(1, 1));
  EXPECT_EQ(logs[4].text, testing::WriteLeaveMessage(1, 1, 0));
  EXPECT_EQ(logs[5].text, testing::kPacketHead + std::string("x")) << "the last line, parsed after the transfer";
  EXPECT_EQ(logs[7].text, "(x)");
  EXPECT_EQ(logs[8].text, kDone);
  EXPECT_EQ(scripted_.env().sleeps(), std::vector<int>{100});
}

// libcurl waits for the connection and for the whole transfer as long as it
// is told (by default 300 s for the connection and without end for the
// transfer); the cycle gives each three minutes. The fault stage's long test
// lets a real transfer run into the limit.
TEST_F(RequestCycleTest, ConnectionAndTransferAreGivenThreeMinutesEach) {
  const struct {
    const char* name;
    int option;
  } limits[] = {{"CURLOPT_CONNECTTIMEOUT", kConnectTimeout}, {"CURLOPT_TIMEOUT", kTimeout}};
  EXPECT_EQ(Poll(), 0);
  for (const auto& limit : limits) {
    const testing::SetOption* option = curl_.Find(limit.option);
    ASSERT_NE(option, nullptr) << limit.name << " is left at libcurl's default";
    EXPECT_EQ(option->number, 180) << limit.name;
  }
}

TEST_F(RequestCycleTest, StartStampIsTheLastReadingBeforeTheTransfer) {
  KalvenorDateTime stamp{};
  int64_t clock_at_perform = 0;
  curl_.transfer = [&](FakeCurl& fake) {
    clock_at_perform = scripted_.env().seconds();
    stamp = *static_cast<const ProgressContext*>(fake.Find(kProgressData)->data)->pStart;
    return CURLE_OK;
  };
  Poll();
  EXPECT_EQ(platform::WholeSeconds(platform::Difference(stamp, ScriptedEnv::At(0))),
            clock_at_perform - 1);
  const std::vector<HostEvent> logs = host_.LogEvents();
  EXPECT_EQ(SecondsOf(logs[2]) + 1, clock_at_perform - 1) << "stamp read right after the sending message";
}

TEST_F(RequestCycleTest, CredentialsTable) {
  struct Case {
    const char* user;
    const char* password;
    bool set;
    const char* text;
  } cases[] = {
      {"operator", "s3cret", true, "operator:s3cret"},
      {"operator", "", true, "operator:"},
      {"", "s3cret", false, ""},
      {"", "", false, ""},
      {"a:b", "c", true, "a:b:c"},
  };
  for (const Case& c : cases) {
    FakeCurl curl;
    RecordingHost host;
    host.user = c.user;
    host.password = c.password;
    PollServer(host.record());
    const testing::SetOption* option = curl.Find(kUserPwd);
    EXPECT_EQ(option != nullptr, c.set) << "user '" << c.user << "' password '" << c.password << "'";
    if (option != nullptr) {
      EXPECT_EQ(option->text, c.text) << c.user;
    }
    ASSERT_GE(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].kind, HostEvent::kGetUser);
    EXPECT_EQ(host.events[0].number, 255);
    EXPECT_EQ(host.events[1].kind, HostEvent::kGetPassword);
    EXPECT_EQ(host.events[1].number, 255);
  }
}

TEST_F(RequestCycleTest, LongestCredentialsStayWithinTheirCapacity) {
  host_.user = std::string(300, 'u');
  host_.password = std::string(300, 'p');
  Poll();
  EXPECT_EQ(curl_.Find(kUserPwd)->text, std::string(254, 'u') + ":" + std::string(254, 'p'));
}

TEST_F(RequestCycleTest, NoHandleLogsWaitsASecondAndFails) {
  curl_.fail_init = true;
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(host_.Sequence(), "UPLL") << "credentials are fetched on every cycle";
  EXPECT_EQ(host_.Logs(), (std::vector<std::string>{kConnecting,
                                                    testing::kConnectFailed}));
  EXPECT_EQ(scripted_.env().sleeps(), std::vector<int>{1000});
  EXPECT_TRUE(curl_.options.empty());
  EXPECT_EQ(curl_.performs, 0);
  EXPECT_EQ(curl_.cleanups, 0);
}

TEST_F(RequestCycleTest, FailedTransferLogsCodeAndTextDropsTheUnfinishedLineAndDoesNotWait) {
  curl_.transfer = [](FakeCurl& fake) {
    fake.Write("first|line\r\nunfinished");
    return CURLE_COULDNT_CONNECT;
  };
  EXPECT_EQ(Poll(), 1);
  const std::vector<std::string> logs = host_.Logs();
  EXPECT_EQ(logs.back(), testing::FailureMessage(7, testing::ExpectedErrorText(7)));
  int packets = 0;
  for (const std::string& text : logs) {
    if (text.rfind(testing::kPacketHead, 0) == 0) {
      ++packets;
      EXPECT_EQ(text, testing::kPacketHead + std::string("first|line"));
    }
  }
  EXPECT_EQ(packets, 1);
  EXPECT_TRUE(scripted_.env().sleeps().empty());
  EXPECT_EQ(curl_.cleanups, 1);
}

TEST_F(RequestCycleTest, FailureMessageCarriesTheTimeReadAfterTheTransfer) {
  int64_t clock_after = 0;
  curl_.transfer = [&](FakeCurl&) {
    clock_after = scripted_.env().seconds();
    return CURLE_ABORTED_BY_CALLBACK;
  };
  Poll();
  const std::vector<HostEvent> logs = host_.LogEvents();
  EXPECT_EQ(logs.back().text, testing::FailureMessage(42, testing::ExpectedErrorText(42)));
  EXPECT_EQ(SecondsOf(logs.back()), clock_after);
}

TEST_F(RequestCycleTest, BodyEndingInALineEndLeavesNoLastLine) {
  for (const char* body : {"a|b\r\n", "a|b\n", "a|b\r", ""}) {
    FakeCurl curl;
    RecordingHost host;
    curl.transfer = [body](FakeCurl& fake) {
      fake.Write(body);
      return CURLE_OK;
    };
    EXPECT_EQ(PollServer(host.record()), 0);
    int packets = 0;
    for (const std::string& text : host.Logs()) {
      if (text.rfind(testing::kPacketHead, 0) == 0) ++packets;
    }
    EXPECT_EQ(packets, body[0] == '\0' ? 0 : 1) << "'" << body << "'";
  }
}

TEST_F(RequestCycleTest, PrefixReachesTheParserAndTheLoggedUrlHidesAPassword) {
  host_.server = "http://u:pw@aoc.example";
  curl_.transfer = [](FakeCurl& fake) {
    // Field 13 holds the number; the prefix 385 comes off it.
    fake.Write("0|1|2|2026-12-23 10:00:00|2026-12-23 10:01:00|5|6|7|8|9|10|11|0991234|385123|14|15|16|17|18|19|20|21|false|1:00|24|1,50|\n");
    return CURLE_OK;
  };
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(curl_.Find(kUrl)->text, "http://u:pw@aoc.example:8080/calls");
  EXPECT_EQ(host_.Logs()[1], "http://u:**@aoc.example:8080/calls");
  const std::vector<testing::RecordedCall> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].number, "123");
  EXPECT_EQ(calls[0].called, "0991234");
}

TEST_F(RequestCycleTest, HeaderBlocksOfOneTransferAreMaskedAcrossTheirCutsAndTheNextStartsAfresh) {
  int cycle = 0;
  curl_.transfer = [&](FakeCurl& fake) {
    if (cycle++ == 0) {
      // Ends inside the credential, as an aborted transfer may.
      fake.Debug(CURLINFO_HEADER_OUT, "GET / HTTP/1.1\r\nAuth");
      fake.Debug(CURLINFO_HEADER_OUT, "orization: Basic b3A6");
    } else {
      fake.Debug(CURLINFO_HEADER_OUT, "czNjcmV0\r\n\r\n");
    }
    return CURLE_OK;
  };
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(host_.SentBlocks(), (std::vector<std::string>{"GET / HTTP/1.1\r\nAuth", "orization: **********",
                                                          "czNjcmV0\r\n\r\n"}));
}

TEST_F(RequestCycleTest, MissingHostTextsReadAsEmpty) {
  HostRecord* record = host_.record();
  record->strServer = nullptr;
  record->strPath = nullptr;
  record->nPort = 80;
  EXPECT_EQ(PollServer(record), 0);
  EXPECT_EQ(curl_.Find(kUrl)->text, "http://:80/");
}

}  // namespace
}  // namespace kalvenor
