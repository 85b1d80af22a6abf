// HTTPS with certificates libcurl cannot trust: the peer and its name are
// checked, so every such poll fails with the SSL text. The case of port 443
// runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/integration_fixture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/process.h"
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

// Port 443 is neither free for an ordinary user nor, on a shared machine,
// surely free for root: the test runs again, by this same program, in a
// network namespace of its own (with a user namespace, so no root is
// needed: unshare -rn), where 127.0.0.1:443 is its alone. Skipped, with the
// reason, where the kernel allows no such namespace.
constexpr char kOwnNetwork[] = "KALVENOR_OWN_NETWORK_NAMESPACE";

void RunInANetworkNamespaceOfItsOwn() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::string out = ::testing::TempDir() + "kalvenor-netns-" + std::to_string(::getpid()) + ".out";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The new namespace's loopback starts down.
  const std::string script = "PATH=\"$PATH:/usr/sbin:/sbin\" ip link set lo up && exec \"$0\" \"$1\"";
  Process child("/usr/bin/unshare", {"-rn", "/bin/sh", "-c", script, self, "--gtest_filter=" + name},
                CleanEnvironment({std::string(kOwnNetwork) + "=1"}), out, out);
  ASSERT_TRUE(child.started());
  const std::optional<int> status = child.Wait(std::chrono::milliseconds(50000));
  const std::string output = ReadWholeFile(out);
  std::remove(out.c_str());
  ASSERT_TRUE(status.has_value()) << name << " in its namespace did not end:\n" << output;
  if (*status != 0 && output.find("[ RUN      ]") == std::string::npos) {
    GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), which this machine refuses: " << output;
  }
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << name << " did not pass there:\n" << output;
}

TEST_F(HttpsVerificationTest, PortFourFourThreeWithoutSchemeIsHttpsAndVerified) {
  if (std::getenv(kOwnNetwork) == nullptr) {
    RunInANetworkNamespaceOfItsOwn();
    return;
  }
  TestServer server(certificates_.self_signed.certificate, certificates_.self_signed.key);
  ASSERT_TRUE(server.Start(443)) << "127.0.0.1:443 of a network namespace of its own cannot be bound";
  RecordingHost host;
  host.server = "127.0.0.1";
  host.port = 443;
  ExpectVerificationFailure(host, server, "https://127.0.0.1:443/",
                            {"port 443, no scheme", &TestCertificates::self_signed, "127.0.0.1", {60}});
}

}  // namespace
}  // namespace kalvenor::testing
