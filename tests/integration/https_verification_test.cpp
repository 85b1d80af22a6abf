// HTTPS with certificates libcurl cannot trust: the peer and its name are
// checked, so every such poll fails with the SSL text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/integration/integration_fixture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::testing {
namespace {

class HttpsVerificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = MakeTestCertificates(::testing::TempDir()); }
  static void TearDownTestSuite() { RemoveTestCertificates(certificates_); }

  void SetUp() override { ASSERT_EQ(certificates_.error, "") << "test certificates"; }

  static TestCertificates certificates_;
  ScopedScriptedEnv scripted_;
};

TestCertificates HttpsVerificationTest::certificates_;

struct VerificationCase {
  const char* name;
  const CertificateFiles TestCertificates::*files;  // nullptr: a plain HTTP server
  const char* server;
  std::vector<int> codes;  // what libcurl may report for it
};

// Checks one failed poll against a server on `port`.
void ExpectVerificationFailure(RecordingHost& host, TestServer& server, const std::string& url,
                               const VerificationCase& c) {
  EXPECT_EQ(PollServer(host.record()), 1) << c.name;
  const std::vector<std::string> logs = host.Logs();
  ASSERT_EQ(logs.size(), 4u) << c.name;
  EXPECT_EQ(logs[1], url) << c.name;
  bool matched = false;
  for (int code : c.codes) matched = matched || logs[3] == FailureMessage(code, ExpectedErrorText(code));
  EXPECT_TRUE(matched) << c.name << ": " << logs[3];
  EXPECT_TRUE(server.Requests().empty()) << c.name << ": a request got through";
}

TEST_F(HttpsVerificationTest, UntrustedOrMisnamedCertificatesFailVerification) {
  const VerificationCase cases[] = {
      {"self-signed certificate", &TestCertificates::self_signed, "https://127.0.0.1", {60}},
      {"certificate from an unknown CA", &TestCertificates::loopback, "https://127.0.0.1", {60}},
      // Its CA is unknown too, so which check fails first is libcurl's choice.
      {"certificate for another host name", &TestCertificates::other_host, "HTTPS://127.0.0.1", {60, 51}},
      {"no TLS at all", nullptr, "https://127.0.0.1", {35}},
  };
  for (const VerificationCase& c : cases) {
    RecordingHost host;
    std::unique_ptr<TestServer> server =
        c.files == nullptr ? std::make_unique<TestServer>()
                           : std::make_unique<TestServer>((certificates_.*c.files).certificate,
                                                          (certificates_.*c.files).key);
    ASSERT_TRUE(server->Start()) << c.name;
    host.server = c.server;
    host.port = server->port();
    ExpectVerificationFailure(host, *server, std::string(c.server) + ":" + std::to_string(host.port) + "/",
                              c);
  }
}

TEST_F(HttpsVerificationTest, PortFourFourThreeWithoutSchemeIsHttpsAndVerified) {
  TestServer server(certificates_.self_signed.certificate, certificates_.self_signed.key);
  if (!server.Start(443)) GTEST_SKIP() << "127.0.0.1:443 cannot be bound here (taken or not permitted)";
  RecordingHost host;
  host.server = "127.0.0.1";
  host.port = 443;
  ExpectVerificationFailure(host, server, "https://127.0.0.1:443/",
                            {"port 443, no scheme", &TestCertificates::self_signed, "127.0.0.1", {60}});
}

}  // namespace
}  // namespace kalvenor::testing
