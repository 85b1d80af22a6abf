// HTTPS polls that succeed: the driver leaves libcurl's trust store at its
// default, the system bundle, so the test CA is put in its place for this
// process alone, in a private mount namespace (as root), or in a user and
// mount namespace (an ordinary user, where the kernel allows one).
//
// TrustedHttps runs on its own: it makes the certificates, then runs this
// same program as
//   unshare -m (or -rm) sh -c 'mount --bind CA BUNDLE && exec PROGRAM
//                     --gtest_filter=TrustedHttpsInNamespace.*'
// whose tests start an HTTPS server and poll it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/integration_fixture.h"
#include "tests/support/test_certificates.h"

namespace kalvenor::testing {
namespace {

constexpr char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr char kFolderVariable[] = "KALVENOR_TRUSTED_CERTIFICATES";

// Runs a shell command; gives its exit status and its output.
int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t length = 0;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, length);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(TrustedHttps, PollsSucceedWithTheTestCaInAPrivateTrustStore) {
  // Root makes a mount namespace; an ordinary user a user and mount
  // namespace of his own (root there), where the kernel allows it.
  const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
  std::string probe;
  if (RunCommand(unshare + " true", &probe) != 0) {
    GTEST_SKIP() << "needs root, or " << unshare << ", to bind-mount the test CA over " << kBundle
                 << "; " << unshare << " does not work here: " << probe;
  }
  if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << kBundle << " does not exist";

  const TestCertificates certificates = MakeTestCertificates(::testing::TempDir());
  ASSERT_EQ(certificates.error, "");
  const std::string mount = "mount --bind \"$0\" " + std::string(kBundle);
  probe.clear();
  if (RunCommand(unshare + " sh -c " + Quoted(mount) + " " + Quoted(certificates.ca), &probe) != 0) {
    RemoveTestCertificates(certificates);
    GTEST_SKIP() << "the test CA cannot be bind-mounted over " << kBundle << ": " << probe;
  }

  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string output;
  const int status =
      RunCommand(std::string(kFolderVariable) + "=" + Quoted(certificates.folder) + " " + unshare + " sh -c " +
                     Quoted(mount + " && exec \"$1\" --gtest_filter=TrustedHttpsInNamespace.*") + " " +
                     Quoted(certificates.ca) + " " + Quoted(program),
                 &output);
  RemoveTestCertificates(certificates);
  ASSERT_EQ(status, 0) << output;
  for (const char* name : {"TrustedCertificateGivesASuccessfulPoll", "WrongHostNameFailsVerification",
                           "LongPathsAroundTheSendBlockNeverShowTheCredentials"}) {
    EXPECT_NE(output.find(std::string("[       OK ] TrustedHttpsInNamespace.") + name), std::string::npos)
        << name << " did not pass:\n"
        << output;
  }
}

class TrustedHttpsInNamespace : public IntegrationTest {
 protected:
  void SetUp() override {
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only in the namespace that TrustedHttps prepares";
    folder_ = folder;
  }

  CertificateFiles Files(const std::string& name) const {
    return {folder_ + "/" + name + ".pem", folder_ + "/" + name + ".key"};
  }

  // Starts the server and polls it once; -1 when the server did not start.
  int PollHttps(TestServer& server) {
    server.Respond(ScriptedResponse::Whole(AocLine("385123") + "\r\n"));
    if (!server.Start()) return -1;
    host_.port = server.port();
    return Poll();
  }

  std::string folder_;
};

TEST_F(TrustedHttpsInNamespace, TrustedCertificateGivesASuccessfulPoll) {
  const CertificateFiles files = Files("loopback");
  TestServer server(files.certificate, files.key);
  host_.server = "https://127.0.0.1";
  host_.path = "/calls&prefix=385";
  host_.user = "operator";
  host_.password = "s3cret";
  ASSERT_EQ(PollHttps(server), 0) << ::testing::PrintToString(host_.Logs());

  EXPECT_EQ(host_.Logs().back(), kDone);
  EXPECT_EQ(host_.Logs()[1], "https://127.0.0.1:" + Port() + "/calls");
  EXPECT_EQ(CallNumbers(host_), std::vector<std::string>{"123"});
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/calls");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic b3BlcmF0b3I6czNjcmV0");
  // Neither the request header block nor the encrypted records show the
  // credentials to the host.
  bool masked_request = false;
  for (const std::string& block : host_.SentBlocks()) {
    EXPECT_EQ(block.find("b3BlcmF0b3I6czNjcmV0"), std::string::npos);
    masked_request = masked_request ||
                     block.find("\r\nAuthorization: " + std::string(26, '*') + "\r\n") != std::string::npos;
  }
  EXPECT_TRUE(masked_request);
}

TEST_F(TrustedHttpsInNamespace, WrongHostNameFailsVerification) {
  const CertificateFiles files = Files("other_host");
  TestServer server(files.certificate, files.key);
  host_.server = "https://127.0.0.1";
  EXPECT_EQ(PollHttps(server), 1);
  const std::string last = host_.Logs().back();
  EXPECT_TRUE(last == FailureMessage(60, ExpectedErrorText(60)) || last == FailureMessage(51, ExpectedErrorText(51))) << last;
  EXPECT_TRUE(server.Requests().empty());
}


// Whether the block is header text (printable, blanks, CR, LF), not a TLS
// record the client traces beside it.
bool IsHeaderText(const std::string& block) {
  return !block.empty() && std::all_of(block.begin(), block.end(), [](char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
  });
}

// Over HTTPS libcurl sends a request header of more than 64 KiB in blocks
// of 64 KiB, cut wherever that falls: inside the credential line, its name
// or its value. Whatever the cut, the trace shows no piece of the
// credentials, and the masked line keeps its length.
TEST_F(TrustedHttpsInNamespace, LongPathsAroundTheSendBlockNeverShowTheCredentials) {
  const CertificateFiles files = Files("loopback");
  TestServer server(files.certificate, files.key);
  server.Respond(ScriptedResponse::Whole(AocLine("385123") + "\r\n"));
  ASSERT_TRUE(server.Start());
  host_.port = server.port();
  host_.server = "https://127.0.0.1";
  host_.user = "ana";
  host_.password = "Zx9-qW3!kL";
  const std::string plain = "ana:Zx9-qW3!kL";
  const std::string encoded = "YW5hOlp4OS1xVzMha0w=";
  const std::string masked_line = "\r\nAuthorization: " + std::string(6 + encoded.size(), '*') + "\r\n";

  // The request up to its credential line: "GET " path " HTTP/1.1\r\n" and
  // the Host line. The lengths put the first (and then the second) cut of
  // 64 KiB blocks at every byte from a little before that line to a little
  // after its end.
  const size_t before_line = 4 + 11 + ("Host: 127.0.0.1:" + Port() + "\r\n").size();
  const size_t line = masked_line.size() - 2;
  std::vector<size_t> lengths;
  for (size_t k = 0; k < line + 8; ++k) lengths.push_back(65536 - before_line + 4 - k);
  int cut = 0;
  for (size_t length : lengths) {
    host_.events.clear();
    host_.path = "/" + std::string(length - 1, 'p');
    Poll();
    std::string header_text;
    int header_blocks = 0;
    for (const std::string& block : host_.SentBlocks()) {
      for (const std::string& credential : {plain, encoded}) {
        for (size_t i = 0; i + 5 <= credential.size(); ++i) {
          ASSERT_EQ(block.find(credential.substr(i, 5)), std::string::npos)
              << "path of " << length << " bytes: the trace shows '" << credential.substr(i, 5) << "'";
        }
      }
      if (IsHeaderText(block)) {
        header_text += block;
        ++header_blocks;
      }
    }
    EXPECT_NE(header_text.find(masked_line), std::string::npos) << "path of " << length << " bytes";
    if (header_blocks > 1) ++cut;
  }
  // Most of these requests went out in more than one block (the server
  // refuses so long a request, but only after it has read it).
  EXPECT_GE(cut, static_cast<int>(lengths.size()) / 2) << cut << " of " << lengths.size();
}

}  // namespace
}  // namespace kalvenor::testing
