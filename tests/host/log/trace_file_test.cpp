/*
 * Checks that a TraceFile stores raw bytes unchanged, when it writes them, and which files it
 * agrees to open. Bytes passed to Write gather in a block until the block is full, until a Tick
 * finds that the clock's second has changed, or until the object ends. The tests read the file
 * back after each of these.
 */
#include "host/reference/log/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/support/temp_dir.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::host {
namespace {

// If stat fails, the expectation is recorded and the zeroed structure gives mode 0, so the
// caller's comparison with 0600 fails too.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TraceFileTest, BytesAreWrittenAsTheyCameToAFileOnlyTheOwnerReads) {
  testing::TempDir dir;
  // An old file must lose both its content and its wider 0644 mode; a new one must start out with
  // 0600.
  for (const bool existed : {false, true}) {
    const std::string path = dir.File(existed ? "old.trace" : "new.trace");
    if (existed) {
      testing::WriteFile(path, "previous content that must go");
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    {
      // The scope ends the trace before the file is read, which writes the gathered bytes.
      TraceFile trace;
      std::string error;
      ASSERT_TRUE(trace.Open(path, &error)) << error;
      const unsigned char sent[] = {'G', 'E', 'T', ' ', 0x00, 0xFF, '\r', '\n'};
      trace.Write(sent, sizeof sent);
      const unsigned char received = 0x9A;
      trace.Write(&received, 1);
      // A null pointer adds nothing, whatever length comes with it.
      trace.Write(nullptr, 5);
    }
    // The length 9, 8 bytes sent and 1 received, has to be given: without it the string would end
    // at the zero byte.
    EXPECT_EQ(testing::ReadFile(path), std::string("GET \0\xFF\r\n\x9A", 9)) << path;
    EXPECT_EQ(ModeOf(path), 0600U) << path;
  }
}

TEST(TraceFileTest, BytesWaitInTheBlockUntilItIsFullOrTheClocksNextSecond) {
  kalvenor::testing::ScopedScriptedEnv clock;
  testing::TempDir dir;
  const std::string path = dir.File("trace.bin");
  TraceFile trace;
  std::string error;
  ASSERT_TRUE(trace.Open(path, &error)) << error;
  const std::string bytes(1000, 'r');
  trace.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_EQ(testing::ReadFile(path), "") << "a small write waits";
  trace.Tick();
  EXPECT_EQ(testing::ReadFile(path), "") << "within the clock's second";
  clock.env().Advance(1);
  trace.Tick();
  EXPECT_EQ(testing::ReadFile(path), bytes) << "written once the clock moved on";
  // More than a whole block in one call, so it goes out without a Tick.
  const std::string block(70 * 1024, 'b');
  trace.Write(reinterpret_cast<const unsigned char*>(block.data()), block.size());
  EXPECT_EQ(testing::ReadFile(path), bytes + block) << "a full block is written at once";
  EXPECT_EQ(trace.TakeError(), "");
}

TEST(TraceFileTest, ASymbolicLinkIsNotFollowedAndItsTargetStaysWhole) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("target"), "must stay");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("trace.bin").c_str()), 0);
  TraceFile trace;
  std::string error;
  EXPECT_FALSE(trace.Open(dir.File("trace.bin"), &error));
  EXPECT_EQ(error, "cannot open the trace file " + dir.File("trace.bin") + ": it is a symbolic link, not followed");
  // The target keeps its content, so the link was refused before anything was emptied.
  EXPECT_EQ(testing::ReadFile(dir.File("target")), "must stay");
}

}  // namespace
}  // namespace kalvenor::host
