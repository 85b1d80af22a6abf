/*
 * Sends counting events to a PollCounts and checks what FinishPoll writes into the poll's stats.
 * Counts gather between PollStarted and FinishPoll, and PollStarted sets them back to zero.
 */
#include "host/reference/pipeline/poll_counts.h"

#include <gtest/gtest.h>

#include "tests/host/support/recording_sink.h"

namespace kalvenor::host {
namespace {

TEST(PollCountsTest, TheSummarysCountsComeFromTheEventsAlone) {
  testing::RecordingLines lines;
  PollFailures failures(&lines);
  PollCounts counts;
  // The second round expects the same numbers as the first, so counts that survived PollStarted
  // would show up doubled.
  for (int poll = 0; poll < 2; ++poll) {
    counts.PollStarted();
    for (int i = 0; i < 4; ++i) counts.LineReceived();
    counts.LineInvalid();
    counts.LineTooLong();
    counts.CallDelivered(DeliveredCall(CallRow{}));
    counts.CallDelivered(DeliveredCall(CallRow{}));
    counts.CallNotHandled("std::bad_alloc");
    PollStats stats;
    stats.stored_new = 7;  // another sink's count stays
    counts.FinishPoll(&stats, &failures);
    // A line too long counts as received and as invalid: 4 + 1 received, 1 + 1 invalid. Dropped is
    // what remains: 5 - 2 invalid - 2 delivered = 1.
    EXPECT_EQ(stats.lines_received, 5) << poll;
    EXPECT_EQ(stats.invalid_lines, 2);
    EXPECT_EQ(stats.calls_delivered, 2);
    EXPECT_EQ(stats.not_stored, 1);
    EXPECT_EQ(stats.stored_new, 7);
    EXPECT_EQ(DroppedLines(stats), 1);
  }
  // The next poll starts from nothing.
  counts.PollStarted();
  PollStats stats;
  counts.FinishPoll(&stats, &failures);
  EXPECT_EQ(stats.lines_received, 0);
  EXPECT_EQ(stats.calls_delivered, 0);
  EXPECT_TRUE(lines.lines.empty());
}

}  // namespace
}  // namespace kalvenor::host
