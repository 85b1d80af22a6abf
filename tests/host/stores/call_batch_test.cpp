/*
 * Checks the batch in which calls are gathered before they are stored: Add takes a call unless its
 * key is already in, Full tells when the batch has reached its bound, and Clear makes it ready for
 * the next round. The key is made of number, called number, start and duration, while the amount
 * is left out. The rows are a public vector that the caller may move away, and Clear must follow
 * before the batch is used again.
 */
#include "host/collector/stores/call_batch.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvenor::host {
namespace {

// The amount comes last and has a default because it is no part of the key, so a test names it
// only to show that.
CallRow Call(const std::string& number, const std::string& called, const std::string& start, int64_t seconds,
             double amount = 1.0) {
  CallRow call;
  call.number = number;
  call.called = called;
  call.start = start;
  call.duration_seconds = seconds;
  call.amount = amount;
  return call;
}

TEST(CallBatchTest, AKeyIsTakenOnceAndEveryFieldOfTheKeyCounts) {
  const CallRow first = Call("091", "01456", "2024-01-01 10:00:00", 60);
  struct Case {
    const char* what;
    CallRow second;
    bool taken;
  };
  // The last two cases join to the same text as the first call: 091 and 01456, 0910 and 1456, or
  // nothing and 09101456. A key built by plain joining would take them for duplicates.
  const Case cases[] = {
      {"the same key", first, false},
      {"the same key, another amount", Call("091", "01456", "2024-01-01 10:00:00", 60, 9.5), false},
      {"another number", Call("092", "01456", "2024-01-01 10:00:00", 60), true},
      {"another called number", Call("091", "01457", "2024-01-01 10:00:00", 60), true},
      {"another start", Call("091", "01456", "2024-01-01 10:00:01", 60), true},
      {"another duration", Call("091", "01456", "2024-01-01 10:00:00", 61), true},
      // The same characters split differently between number and called.
      {"the texts shifted", Call("0910", "1456", "2024-01-01 10:00:00", 60), true},
      {"an empty number", Call("", "09101456", "2024-01-01 10:00:00", 60), true},
  };
  for (const Case& c : cases) {
    CallBatch batch;
    ASSERT_TRUE(batch.Add(first)) << c.what;
    EXPECT_EQ(batch.Add(c.second), c.taken) << c.what;
    EXPECT_EQ(batch.calls.size(), c.taken ? 2U : 1U) << c.what;
    // A refused call changes nothing: after the second case the amount is still 1.0 and not 9.5.
    EXPECT_EQ(batch.calls.back().amount, c.taken ? c.second.amount : first.amount) << c.what;
  }
}

TEST(CallBatchTest, ManyCallsStayDistinctUntilTheBatchIsCleared) {
  CallBatch batch;
  // More than a batch holds, so that the key table grows.
  const int count = 3 * static_cast<int>(kBatchCalls);
  for (int i = 0; i < count; ++i) {
    // Only 97 numbers are used, so the duration has to tell the calls apart: i = 0 and i = 97 both
    // have number "0", with 0 and 97 seconds.
    ASSERT_TRUE(batch.Add(Call(std::to_string(i % 97), "01", "2024-01-01 10:00:00", i))) << i;
  }
  // Full is a signal and no barrier: Add went on taking calls beyond the bound.
  EXPECT_TRUE(batch.Full());
  for (int i = 0; i < count; i += 7) {
    EXPECT_FALSE(batch.Add(Call(std::to_string(i % 97), "01", "2024-01-01 10:00:00", i))) << i;
  }
  EXPECT_EQ(batch.calls.size(), static_cast<size_t>(count));
  EXPECT_EQ(batch.calls[12].duration_seconds, 12);
  batch.Clear();
  EXPECT_TRUE(batch.calls.empty());
  EXPECT_EQ(batch.bytes, 0U);
  EXPECT_FALSE(batch.Full());
  // This key was in the batch before Clear, as i = 5, so taking it again shows that the keys went
  // with the rows.
  EXPECT_TRUE(batch.Add(Call("5", "01", "2024-01-01 10:00:00", 5)));
  // Moved away, as the host moves a batch it sends: the next is empty.
  std::vector<CallRow> sent = std::move(batch.calls);
  batch.Clear();
  EXPECT_TRUE(batch.Add(Call("5", "01", "2024-01-01 10:00:00", 5)));
  EXPECT_EQ(sent.size(), 1U);
}

TEST(CallBatchTest, ABatchIsFullAtItsBoundInCallsOrInBytes) {
  CallBatch by_calls;
  for (size_t i = 0; i + 1 < kBatchCalls; ++i) by_calls.Add(Call("1", "2", "2024-01-01 10:00:00", static_cast<int64_t>(i)));
  EXPECT_FALSE(by_calls.Full());
  // The loop used the durations from 0 up, so -1 makes a new key, and this call is the one that
  // reaches the bound.
  by_calls.Add(Call("1", "2", "2024-01-01 10:00:00", -1));
  EXPECT_TRUE(by_calls.Full());
  CallBatch by_bytes;
  const std::string long_text(64 * 1024, 'x');
  // Serves as the duration too, which gives each call its own key. With equal keys the second call
  // would be refused and the loop would never end.
  int added = 0;
  while (!by_bytes.Full()) by_bytes.Add(Call(long_text, "2", "2024-01-01 10:00:00", added++));
  EXPECT_EQ(added, static_cast<int>(kBatchBytes / long_text.size()));
}

}  // namespace
}  // namespace kalvenor::host
