// A whole poll's log compared byte for byte with a reference made by the
// host of an earlier release (tests/host/e2e/fixtures/poll_log.txt), times, the
// port and the folder aside. Any change to how the log is written, escaped,
// converted or stamped shows here.
//
// The reference was written by kalvenor-host 1.0.0 before the log was
// buffered; its last line, the host's closing line, came later, with no
// other byte changed. To write it anew (only when the log's bytes change on purpose):
// KALVENOR_WRITE_LOG_REFERENCE=1 tests/host/kalvenor_host_e2e_tests
// --gtest_filter='*WholePollLog*', then review the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "simulator/call_generator.h"

namespace kalvenor::host {
namespace {

const std::string kReference = std::string(KALVENOR_HOST_FIXTURES) + "/poll_log.txt";

// Generated calls (valid, invalid and dropped lines, mixed line ends, a
// prefix) and lines with control bytes and code page 1250 letters.
std::string Body() {
  sim::GeneratorOptions generator;
  generator.calls = 1500;
  generator.seed = 7;
  generator.invalid_share = 0.1;
  generator.dropped_share = 0.1;
  generator.prefix = "385";
  std::string body = sim::RenderBody(sim::GenerateCalls(generator), sim::LineEnd::kMixed);
  body += Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "01\x1B[2J", "3859\x7F" "1", "false", "5:07",
               "12,50") + "\r\n";
  body += Line("2024-03-01 08:00:00", "", "Zagreb \xE8\x9A\x9E\xC8\x8A\x8E\xE6\xF0\x80", "385\x9A" "12", "false",
               "90", "3,75") + "\r\n";
  body += Line("2024-03-01 09:00:00", "2024-03-01 09:01:00", "tab\there", "0955\x01", "false", "1:00", "1,00") +
          "\n";
  body += std::string(2 * 1024 * 1024, 'x') + "\r\n";
  body += "not an AOC line \x02\x03\r\n";
  return body;
}

bool IsStamp(std::string_view text) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd ";
  if (text.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

// The stamp at the start of each line, the time of the first poll in the
// start line, the poll's duration, the port and the folders. The driver's
// TRACE lines go: how many there are follows how TCP cut the body.
std::string Masked(std::string log, int port, const std::string& dir) {
  const std::string port_text = ":" + std::to_string(port);
  const std::string bin = kHost.substr(0, kHost.rfind('/') + 1);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {dir, "DIR"}, {bin, "BIN/"}, {port_text, ":PORT"}, {"port " + std::to_string(port), "port PORT"}}) {
    std::string replaced;
    size_t done = 0;
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, done)) {
      replaced.append(log, done, at - done).append(to);
      done = at + from.size();
    }
    log = replaced.append(log, done, std::string::npos);
  }
  std::string out;
  for (size_t start = 0; start < log.size();) {
    const size_t end = std::min(log.find('\n', start), log.size());
    std::string line = log.substr(start, end - start);
    start = end + 1;
    if (IsStamp(line)) line = std::string("TIME ").append(line, 20, std::string::npos);
    if (line.rfind("TIME TRACE: ", 0) == 0) continue;
    const size_t at = line.rfind(", at ");
    if (line.find(" started: ") != std::string::npos && at != std::string::npos && IsStamp(line.substr(at + 5) + " ")) {
      line.resize(at + 5);
      line.append("TIME");
    }
    const size_t http = line.find(" s, HTTP");
    if (line.find("kalvenor-host: poll ") != std::string::npos && http != std::string::npos) {
      size_t from = http;
      while (from > 0 && (std::isdigit(static_cast<unsigned char>(line[from - 1])) || line[from - 1] == '.')) --from;
      line = std::string(line, 0, from).append("D").append(line, http, std::string::npos);
    }
    out += line + "\n";
  }
  return out;
}

TEST_F(HostEndToEnd, AWholePollLogIsByteForByteTheReference) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--once"})), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string log = Masked(ReadFile(F("host.log")), port, dir_.File(""));
  if (std::getenv("KALVENOR_WRITE_LOG_REFERENCE") != nullptr) {
    std::ofstream(kReference, std::ios::binary) << log;
    GTEST_SKIP() << "wrote " << kReference;
  }
  const std::string expected = ReadFile(kReference);
  ASSERT_FALSE(expected.empty()) << "the reference " << kReference << " is missing";
  if (log == expected) return;
  // The first line that differs, rather than two megabytes of text.
  size_t at = 0;
  while (at < log.size() && at < expected.size() && log[at] == expected[at]) ++at;
  const size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos ? 0 : line + 1;
  ADD_FAILURE() << "the log differs from the reference at byte " << at << " (sizes " << log.size() << " and "
                << expected.size() << ")\nreference: " << expected.substr(from, expected.find('\n', at) - from)
                << "\nlog:       " << log.substr(from, log.find('\n', at) - from);
}

}  // namespace
}  // namespace kalvenor::host
