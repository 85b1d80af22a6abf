// What one request cycle puts on the wire, and how it reports the answer:
// credentials, path, port and URL forms, a closed port and HTTP statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types/date_time.h"
#include "tests/integration/integration_fixture.h"
#include "tests/support/child_server.h"
#include "tests/support/expected_error_texts.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::testing {
namespace {

class RequestWireTest : public IntegrationTest {
 protected:
  ScopedScriptedEnv scripted_;
};

struct CredentialCase {
  const char* user;
  const char* password;
  const char* authorization;  // nullptr: no Authorization header at all
};

TEST_F(RequestWireTest, BasicCredentialsOnTheWireOnlyForANonEmptyUserName) {
  const CredentialCase cases[] = {
      {"operator", "s3cret", "Basic b3BlcmF0b3I6czNjcmV0"},
      {"operator", "", "Basic b3BlcmF0b3I6"},  // "operator:"
      {"\x8A"
       "ef",
       "lozinka\xE8", "Basic imVmOmxvemlua2Ho"},  // bytes go as they are
      {"", "s3cret", nullptr},
  };
  Serve(ScriptedResponse::Whole(""));
  for (const CredentialCase& c : cases) {
    const std::string name = std::string("user '") + c.user + "', password '" + c.password + "'";
    host_.user = c.user;
    host_.password = c.password;
    const size_t before = server_.Requests().size();
    EXPECT_EQ(Poll(), 0) << name;
    const std::vector<SeenRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1) << name;
    const SeenRequest& seen = requests.back();
    if (c.authorization == nullptr) {
      EXPECT_FALSE(seen.HasHeader("Authorization")) << name << ": " << seen.Header("Authorization");
    } else {
      EXPECT_EQ(seen.Header("Authorization"), c.authorization) << name;
    }
  }
}

struct UrlCase {
  const char* server;
  const char* path;
  const char* target;     // what the server must see
  const char* url_start;  // the logged URL up to the port
};

TEST_F(RequestWireTest, ServerSeesThePathAndPortAndTheLogShowsTheRequestedUrl) {
  const UrlCase cases[] = {
      {"127.0.0.1", "", "/", "http://127.0.0.1"},
      {"127.0.0.1", "calls", "/calls", "http://127.0.0.1"},
      {"http://127.0.0.1", "/calls?day=1", "/calls?day=1", "http://127.0.0.1"},
      {"HTTP://127.0.0.1", "/calls?day=1&prefix=385", "/calls?day=1", "HTTP://127.0.0.1"},
      {"127.0.0.1", "&prefix=385", "/", "http://127.0.0.1"},
      {"http://127.0.0.1", "/calls&prefix=385&prefix=1", "/calls", "http://127.0.0.1"},
      // Another letter case is not the clause: the whole path is sent.
      {"127.0.0.1", "/calls&Prefix=385", "/calls&Prefix=385", "http://127.0.0.1"},
  };
  // Each reading of the clock is a second later, so equal times mean the
  // same reading.
  scripted_.env().SetStepPerReading(1);
  Serve(ScriptedResponse::Whole(""));
  for (const UrlCase& c : cases) {
    const std::string name = std::string("server '") + c.server + "', path '" + c.path + "'";
    host_.server = c.server;
    host_.path = c.path;
    host_.events.clear();
    const size_t before = server_.Requests().size();
    EXPECT_EQ(Poll(), 0) << name;
    const std::vector<SeenRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1) << name;
    EXPECT_EQ(requests.back().target, c.target) << name;
    EXPECT_EQ(requests.back().Header("Host"), "127.0.0.1:" + Port()) << name;

    const std::vector<HostEvent> logs = host_.LogEvents();
    ASSERT_GE(logs.size(), 3u) << name;
    EXPECT_EQ(logs[0].text, kConnecting) << name;
    EXPECT_EQ(logs[1].text, std::string(c.url_start) + ":" + Port() + c.target) << name;
    // The record is packed: its doubles are read by value, not bound.
    const double connecting_time = logs[0].time.dValue;
    const double url_time = logs[1].time.dValue;
    const double sending_time = logs[2].time.dValue;
    EXPECT_EQ(url_time, connecting_time) << name;
    EXPECT_NE(sending_time, connecting_time) << name << ": the clock did not move";
    EXPECT_EQ(logs[2].text, kSending) << name;
  }
}

TEST_F(RequestWireTest, PrefixIsNotSentButStrippedFromTheNumber) {
  host_.path = "/calls&prefix=385";
  Serve(ScriptedResponse::Whole(AocLine("385123", "385987") + "\r\n"));
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/calls");
  ASSERT_EQ(host_.Calls().size(), 1u);
  EXPECT_EQ(host_.Calls()[0].number, "123");
  EXPECT_EQ(host_.Calls()[0].called, "385987");  // the called number keeps it
  EXPECT_TRUE(Contains(host_.Logs(), CallDescription("123", "385987")));
}

TEST_F(RequestWireTest, PasswordInTheServerUserInfoIsSentButMaskedInTheLog) {
  host_.server = "http://u:secret@127.0.0.1";
  host_.user = "";  // the URL's credentials are the only ones
  Serve(ScriptedResponse::Whole(""));
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Authorization"), "Basic dTpzZWNyZXQ=");

  const std::vector<std::string> logs = host_.Logs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[1], "http://u:******@127.0.0.1:" + Port() + "/");
  for (const std::string& text : logs) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << "logged: " << text;
  }
  for (const std::string& block : host_.SentBlocks()) {
    EXPECT_EQ(block.find("dTpzZWNyZXQ="), std::string::npos) << "traced: " << block;
  }
}

TEST_F(RequestWireTest, PasswordWithReservedBytesNeverReachesTheLog) {
  // libcurl refuses most of these URLs, or reads the password as a port or
  // a path; the log has already shown the URL by then.
  const struct {
    const char* server;
    const char* password;
  } cases[] = {
      {"http://u:Qz/Xk@127.0.0.1", "Qz/Xk"},  {"http://u:Qz?Xk@127.0.0.1", "Qz?Xk"},
      {"http://u:Qz#Xk@127.0.0.1", "Qz#Xk"},  {"http://u:Qz@Xk@127.0.0.1", "Qz@Xk"},
      {"http://u:Q:/?#@k@127.0.0.1", "Q:/?#@k"}, {"u:Qz/Xk@127.0.0.1", "Qz/Xk"},
  };
  Serve(ScriptedResponse::Whole(""));
  host_.user = "";
  for (const auto& c : cases) {
    host_.events.clear();
    host_.server = c.server;
    Poll();
    const std::vector<std::string> logs = host_.Logs();
    ASSERT_GE(logs.size(), 2u) << c.server;
    const std::string server = c.server;
    const std::string shown = server.substr(0, server.find(c.password)) +
                              std::string(std::string(c.password).size(), '*') + "@127.0.0.1";
    EXPECT_EQ(logs[1], (server.rfind("http://", 0) == 0 ? "" : "http://") + shown + ":" + Port() + "/")
        << c.server;
    for (const std::string& text : logs) {
      for (size_t i = 0; i + 3 <= std::string(c.password).size(); ++i) {
        EXPECT_EQ(text.find(std::string(c.password).substr(i, 3)), std::string::npos)
            << c.server << " logged: " << text;
      }
    }
  }
}

TEST_F(RequestWireTest, ClosedPortFailsWithCodeSevenAndNoWait) {
  const testing::ClosedPort closed;
  host_.port = closed.port();
  ASSERT_GT(host_.port, 0);
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(host_.Logs(), (std::vector<std::string>{kConnecting, "http://127.0.0.1:" + Port() + "/", kSending,
                                                    testing::FailureMessage(7, testing::ExpectedErrorText(7))}));
  EXPECT_TRUE(scripted_.env().sleeps().empty());
}

struct StatusCase {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  int result;
};

TEST_F(RequestWireTest, ErrorStatusFailsWithCodeTwentyTwoOtherStatusesSucceed) {
  const StatusCase cases[] = {
      {401, {{"WWW-Authenticate", "Basic realm=\"aoc\""}}, 1},
      {500, {}, 1},
      {200, {}, 0},
      {204, {}, 0},
      {302, {{"Location", "/elsewhere"}}, 0},  // not followed
  };
  Serve(ScriptedResponse::Whole(""));
  for (const StatusCase& c : cases) {
    const std::string name = "status " + std::to_string(c.status);
    const bool has_body = c.status != 204 && c.status != 302;
    ScriptedResponse response = ScriptedResponse::Whole(has_body ? AocLine("100") + "\r\n" : "", c.status);
    response.headers = c.headers;
    server_.Respond(response);
    RecordingHost host;
    host.port = server_.port();
    ScopedScriptedEnv scripted;  // for this case's waits alone
    const size_t before = server_.Requests().size();

    EXPECT_EQ(PollServer(host.record()), c.result) << name;
    EXPECT_EQ(server_.Requests().size(), before + 1) << name << ": one request, no redirect followed";
    const std::vector<std::string> logs = host.Logs();
    ASSERT_FALSE(logs.empty()) << name;
    if (c.result == 1) {
      EXPECT_EQ(logs.back(), FailureMessage(22, ExpectedErrorText(22))) << name;
      EXPECT_TRUE(PacketLines(host).empty()) << name;
      EXPECT_TRUE(host.Calls().empty()) << name;
      EXPECT_TRUE(scripted.env().sleeps().empty()) << name;
    } else {
      EXPECT_EQ(logs.back(), kDone) << name;
      EXPECT_EQ(PacketLines(host).size(), has_body ? 1u : 0u) << name;
      EXPECT_EQ(scripted.env().sleeps(), std::vector<int>{100}) << name;
    }
  }
}

}  // namespace
}  // namespace kalvenor::testing
