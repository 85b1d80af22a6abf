// The server in a child process, polled by the real libcurl: a body repeated
// from a pattern, as the benchmarks serve their large bodies, arrives whole
// and in the pattern's order, also when its end cuts the pattern short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/integration_fixture.h"
#include "tests/support/child_server.h"

namespace kalvenor::testing {
namespace {

TEST(ChildServerBody, ARepeatedPatternArrivesWholeAndInOrder) {
  struct Case {
    const char* name;
    std::string pattern;
    uint64_t bytes;
    std::vector<std::string> lines;  // as the parser gets them
  };
  const std::vector<Case> cases = {
      {"ten lines from a pattern of four", FixedSizeLines(0, 4), 10 * kFixedSizeLineBytes,
       {FixedSizeLine(0), FixedSizeLine(1), FixedSizeLine(2), FixedSizeLine(3), FixedSizeLine(0),
        FixedSizeLine(1), FixedSizeLine(2), FixedSizeLine(3), FixedSizeLine(0), FixedSizeLine(1)}},
      {"the last repetition cut short", "abc\n", 10, {"abc", "abc", "ab"}},
      {"shorter than the pattern", "abcdef\n", 3, {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildServer server(ServeRepeated(c.pattern, c.bytes), 1, 30);
    RecordingHost host;
    host.port = server.port();
    host.path = std::string("/calls&prefix=") + kCallPrefix;
    EXPECT_EQ(PollServer(host.record()), 0);
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(PacketLines(host), c.lines);
    const std::string received = host.Received();
    EXPECT_EQ(received.size() - received.find("\r\n\r\n") - 4, c.bytes);
  }
}

}  // namespace
}  // namespace kalvenor::testing
