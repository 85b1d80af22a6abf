/*
 * Checks the metrics text that is built from poll results and the file that holds it. AddPoll adds
 * each poll's PollStats to a MetricsTotals, and FormatMetrics turns the totals into labelled
 * samples, which the tests look up as whole lines. MetricsFile joins these steps: Open checks the
 * path and takes the last success time from an earlier file, then each AddPollAndWrite replaces
 * the file. Counters grow from poll to poll, while gauges show the latest one.
 */
#include "host/collector/metrics/metrics_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Seven of the arguments have the same type, so a swapped pair would still compile; keep to this
// order. The spool fields stay at their defaults.
PollStats Stats(int64_t received, int64_t delivered, int64_t invalid, int64_t new_calls, int64_t existing,
                int64_t conflicts, int64_t not_stored, int http_status) {
  PollStats stats;
  stats.lines_received = received;
  stats.calls_delivered = delivered;
  stats.invalid_lines = invalid;
  stats.stored_new = new_calls;
  stats.stored_existing = existing;
  stats.conflicts = conflicts;
  stats.not_stored = not_stored;
  stats.http_status = http_status;
  return stats;
}

// Looks for a whole line, so that a value of 1 is not found in 17. The line feed in front means
// that the first line of the text is never found, which does not matter for samples, as help and
// type lines come before them.
bool Holds(const std::string& text, const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; }

TEST(MetricsFile, TotalsAddUpOverPollsAndTheLastPollIsTheLatest) {
  MetricsTotals totals;
  // The polls differ so that sums and latest values cannot be confused. Lines received are 10 + 0
  // + 4 + 3 = 17 and calls delivered 7 + 0 + 4 + 2 = 13. The last poll fails at 1180, so the last
  // success stays at 1120, the end of the third.
  AddPoll(&totals, PollOutcome::kSucceeded, Stats(10, 7, 2, 5, 2, 0, 0, 200), 1.5, 1000);
  AddPoll(&totals, PollOutcome::kFailed, Stats(0, 0, 0, 0, 0, 0, 0, 500), 0.25, 1060);
  AddPoll(&totals, PollOutcome::kSucceeded, Stats(4, 4, 0, 1, 1, 1, 1, 200), 2, 1120);
  AddPoll(&totals, PollOutcome::kFailed, Stats(3, 2, 0, 0, 0, 0, 2, 0), 3, 1180);
  const std::string text = FormatMetrics(totals, "aoc:80/");
  const std::vector<std::string> expected = {
      "kalvenor_polls_total{exchange=\"aoc:80/\",result=\"succeeded\"} 2",
      "kalvenor_polls_total{exchange=\"aoc:80/\",result=\"failed\"} 2",
      "kalvenor_polls_total{exchange=\"aoc:80/\",result=\"stopped\"} 0",
      "kalvenor_lines_received_total{exchange=\"aoc:80/\"} 17",
      "kalvenor_lines_invalid_total{exchange=\"aoc:80/\"} 2",
      // 10-7-2, then 4-4-0, then 3-2-0.
      "kalvenor_lines_dropped_total{exchange=\"aoc:80/\"} 2",
      "kalvenor_calls_delivered_total{exchange=\"aoc:80/\"} 13",
      "kalvenor_calls_stored_total{exchange=\"aoc:80/\",result=\"new\"} 6",
      "kalvenor_calls_stored_total{exchange=\"aoc:80/\",result=\"already_stored\"} 3",
      "kalvenor_calls_stored_total{exchange=\"aoc:80/\",result=\"conflicting\"} 1",
      "kalvenor_calls_stored_total{exchange=\"aoc:80/\",result=\"not_stored\"} 3",
      "kalvenor_last_poll_duration_seconds{exchange=\"aoc:80/\"} 3",
      "kalvenor_last_poll_end_time_seconds{exchange=\"aoc:80/\"} 1180",
      "kalvenor_last_poll_http_status{exchange=\"aoc:80/\"} 0",
      "kalvenor_last_poll_result{exchange=\"aoc:80/\",result=\"succeeded\"} 0",
      "kalvenor_last_poll_result{exchange=\"aoc:80/\",result=\"failed\"} 1",
      "kalvenor_last_poll_result{exchange=\"aoc:80/\",result=\"stopped\"} 0",
      "kalvenor_last_success_time_seconds{exchange=\"aoc:80/\"} 1120",
  };
  for (const std::string& line : expected) EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
  // The written text must be readable again, as a later run gets its last success time this way.
  EXPECT_EQ(ReadLastSuccessTime(text), 1120);
}

// The spool's counters add up; its gauges are the last poll's.
TEST(MetricsFile, TheSpoolsCountersAddUpAndItsGaugesAreTheLastPolls) {
  struct Poll {
    int64_t spooled, unspooled, waiting, since;
  };
  MetricsTotals totals;
  // Spooled calls add up to 300 + 200 + 40 = 540. In the third poll the 500 waiting calls leave
  // and 40 new ones arrive, so the gauge is 40 and the oldest time moves on to 1120.
  for (const Poll& poll : {Poll{300, 0, 300, 1000}, Poll{200, 0, 500, 1000}, Poll{40, 500, 40, 1120}}) {
    PollStats stats;
    stats.spooled = poll.spooled;
    stats.unspooled = poll.unspooled;
    stats.spool_waiting = poll.waiting;
    stats.spool_since = poll.since;
    AddPoll(&totals, PollOutcome::kFailed, stats, 1, 1200);
  }
  std::string text = FormatMetrics(totals, "aoc:80/");
  for (const char* line : {"kalvenor_calls_spooled_total{exchange=\"aoc:80/\"} 540",
                           "kalvenor_calls_unspooled_total{exchange=\"aoc:80/\"} 500",
                           "kalvenor_spool_calls{exchange=\"aoc:80/\"} 40",
                           "kalvenor_spool_oldest_time_seconds{exchange=\"aoc:80/\"} 1120"}) {
    EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
  }
  // A poll with nothing waiting must bring both gauges back to 0 rather than leave the earlier
  // values standing.
  AddPoll(&totals, PollOutcome::kSucceeded, PollStats{}, 1, 1300);
  text = FormatMetrics(totals, "aoc:80/");
  EXPECT_TRUE(Holds(text, "kalvenor_spool_calls{exchange=\"aoc:80/\"} 0")) << text;
  EXPECT_TRUE(Holds(text, "kalvenor_spool_oldest_time_seconds{exchange=\"aoc:80/\"} 0")) << text;
}

// Walks through the text line by line and remembers the family named by the latest help line. The
// type line must name the same family, and each sample must begin with that name and an opening
// brace. A sample ahead of its help line would therefore fail.
TEST(MetricsFile, EveryFamilyHasItsHelpAndTypeBeforeItsSamples) {
  MetricsTotals totals;
  // One poll is needed so that the families about the last poll are written and checked as well.
  AddPoll(&totals, PollOutcome::kStopped, Stats(1, 1, 0, 0, 0, 0, 0, 200), 0.5, 50);
  const std::string text = FormatMetrics(totals, "x");
  std::string family;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends without a line feed";
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("# HELP ", 0) == 0) {
      // The name starts after the 7 characters of "# HELP " and runs up to the next blank.
      family = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      const std::string type = line.substr(7 + family.size() + 1);
      EXPECT_EQ(line.substr(7, family.size()), family) << line;
      EXPECT_TRUE(type == "counter" || type == "gauge") << line;
      // Holds in both directions: a counter's name must end in _total, and a gauge's must not.
      EXPECT_EQ(family.size() > 6 && family.compare(family.size() - 6, 6, "_total") == 0, type == "counter")
          << line;
      continue;
    }
    EXPECT_EQ(line.rfind(family + "{", 0), 0U) << "a sample outside its family: " << line;
  }
}

// A quote and a backslash each get a backslash in front, and a line feed becomes a backslash and
// an n, so a sample stays on one line. The tab is replaced by a question mark.
TEST(MetricsFile, TheExchangeLabelIsEscaped) {
  const struct {
    std::string exchange;
    std::string label;
  } cases[] = {
      {"aoc.example:8080/calls&prefix=385", "exchange=\"aoc.example:8080/calls&prefix=385\""},
      {"a\"b\\c", "exchange=\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab", "exchange=\"line\\nfeed?tab\""},
  };
  for (const auto& c : cases) {
    const std::string text = FormatMetrics(MetricsTotals{}, c.exchange);
    EXPECT_NE(text.find("kalvenor_lines_received_total{" + c.label + "} 0\n"), std::string::npos) << c.exchange;
  }
}

TEST(MetricsFile, BeforeTheFirstPollOnlyCountersAndTheKnownSuccessAreWritten) {
  const std::string text = FormatMetrics(MetricsTotals{}, "x");
  // Without a poll there is no duration, end time or result to show, so those families are left
  // out rather than written as 0. The success time is written even so, with 0 when none is known.
  EXPECT_EQ(text.find("kalvenor_last_poll_"), std::string::npos) << text;
  EXPECT_TRUE(Holds(text, "kalvenor_last_success_time_seconds{exchange=\"x\"} 0")) << text;
}

// Only a sample at the start of a line counts, so the help text and the name with an x in front
// are passed over. A value that is not a plain whole number gives 0: 12.5 is not cut to 12, and -4
// is not taken.
TEST(MetricsFile, ReadingTheLastSuccessTime) {
  const struct {
    std::string text;
    int64_t expected;
  } cases[] = {
      {"kalvenor_last_success_time_seconds{exchange=\"x\"} 1700000000\n", 1700000000},
      {"# HELP kalvenor_last_success_time_seconds{ no\nkalvenor_last_success_time_seconds{exchange=\"x\"} 12\n", 12},
      {"kalvenor_last_success_time_seconds{exchange=\"x\"} 12.5\n", 0},
      {"kalvenor_last_success_time_seconds{exchange=\"x\"} -4\n", 0},
      {"xkalvenor_last_success_time_seconds{exchange=\"x\"} 9\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLastSuccessTime(c.text), c.expected) << c.text;
}

TEST(MetricsFile, EachWriteReplacesTheWholeFileReadableByAllAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("kalvenor.prom");
  MetricsFile metrics;
  std::string error;
  ASSERT_TRUE(metrics.Open(path, "x", &error)) << error;
  // Opening leaves neither the file nor its temporary file behind; the metrics first appear with
  // the first poll.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  ASSERT_TRUE(metrics.AddPollAndWrite(PollOutcome::kSucceeded, Stats(3, 3, 0, 3, 0, 0, 0, 200), 1, 77, &error))
      << error;
  ASSERT_TRUE(metrics.AddPollAndWrite(PollOutcome::kFailed, Stats(0, 0, 0, 0, 0, 0, 0, 0), 1, 99, &error)) << error;
  // Equal to the text of the totals after both polls, so the second write replaced the first
  // instead of adding to it.
  EXPECT_EQ(ReadFile(path), FormatMetrics(metrics.totals(), "x"));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644U);
  // A later run keeps the time of the last success.
  MetricsFile later;
  ASSERT_TRUE(later.Open(path, "x", &error)) << error;
  // The value is 77, the end of the poll that succeeded, not 99, the end of the failed one. The
  // counters are not read back and start again from 0.
  EXPECT_EQ(later.totals().last_success_time, 77);
  EXPECT_EQ(later.totals().polls_succeeded, 0);
}

TEST(MetricsFile, APathThatIsNotAFileOrAFolderThatCannotBeWrittenIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.prom"));
  // The link's target does not exist, so the check at the end can tell whether opening created a
  // file through the link.
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File("link.prom"));
  const struct {
    std::string path;
    std::string error_part;
  } cases[] = {
      {dir.File("folder.prom"), "it is a directory, not a regular file"},
      {dir.File("link.prom"), "it is a symbolic link, not followed"},
      {dir.File("missing/kalvenor.prom"), "kalvenor.prom.tmp"},
  };
  for (const auto& c : cases) {
    MetricsFile metrics;
    std::string error;
    EXPECT_FALSE(metrics.Open(c.path, "x", &error)) << c.path;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
}

}  // namespace
}  // namespace kalvenor::host
