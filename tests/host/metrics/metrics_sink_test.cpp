/*
 * Feeds poll summaries to a metrics sink and checks the totals it gathers and the text it leaves
 * on disk. The MetricsFile must be opened before the sink gets it. After that each PollSummed call
 * updates the totals and writes the file, and a write that fails becomes one logged line.
 */
#include "host/collector/metrics/metrics_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/support/recording_sink.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// Has the signature of std::time but ignores its argument, so the success time in the file is a
// known number.
std::time_t FixedTime(std::time_t*) { return 1798000000; }

TEST(MetricsSinkTest, EverySummedPollIsAddedAndTheFileWritten) {
  testing::TempDir dir;
  MetricsFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.File("k.prom"), "zg-1", &error)) << error;
  testing::RecordingLines lines;
  MetricsSink sink(&file, &lines, &FixedTime);
  PollSummary summary;
  summary.outcome = PollOutcome::kSucceeded;
  summary.stats.lines_received = 3;
  summary.stats.calls_delivered = 2;
  summary.seconds = 0.25;
  sink.PollSummed(summary);
  // The same counts are summed again as a failed poll: the calls total becomes 2 + 2 = 4, while
  // each outcome counter stays at 1.
  summary.outcome = PollOutcome::kFailed;
  sink.PollSummed(summary);
  EXPECT_EQ(file.totals().polls_succeeded, 1);
  EXPECT_EQ(file.totals().polls_failed, 1);
  EXPECT_EQ(file.totals().calls_delivered, 4);
  const std::string text = testing::ReadFile(dir.File("k.prom"));
  EXPECT_NE(text.find("kalvenor_last_success_time_seconds{exchange=\"zg-1\"} 1798000000\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kalvenor_polls_total{exchange=\"zg-1\",result=\"failed\"} 1\n"), std::string::npos) << text;
  EXPECT_TRUE(lines.lines.empty());
}

TEST(MetricsSinkTest, AFileThatCannotBeWrittenIsLoggedAndNoPollFails) {
  testing::TempDir dir;
  MetricsFile file;
  std::string error;
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_TRUE(file.Open(dir.File("folder/k.prom"), "x", &error)) << error;
  // The folder goes away under the file.
  std::filesystem::remove_all(dir.File("folder"));
  testing::RecordingLines lines;
  MetricsSink sink(&file, &lines, &FixedTime);
  // Open succeeded while the folder existed, so the failure first shows here.
  sink.PollSummed(PollSummary{});
  ASSERT_EQ(lines.lines.size(), 1U);
  // rfind with position 0 matches only at the start of the line.
  EXPECT_EQ(lines.lines[0].rfind("kalvenor-host: cannot ", 0), 0U) << lines.lines[0];
}

}  // namespace
}  // namespace kalvenor::host
