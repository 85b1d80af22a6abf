/*
 * Calls the function slots of the host's record directly, in the driver's place, and checks their
 * effect on buffers, pauses, counters and the trace file. The fixture has filled the record before
 * each test, and pContext points at state_, so a test can change state_ afterwards and the slots
 * see it. The stop signal and the pause are the fixture's scripted globals.
 */
#include "host/collector/session/driver_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/session/session_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(CallbacksTest, TheRecordCarriesSettingsAndEverySlotAndNothingElse) {
  EXPECT_EQ(record_.pContext, &state_);
  EXPECT_STREQ(record_.strServer, "127.0.0.1");
  EXPECT_STREQ(record_.strPath, "/calls&prefix=385");
  EXPECT_EQ(record_.nPort, 8080);
  EXPECT_EQ(record_.nInterval, 5);
  // The slots have different function types; the casts let one list hold them all.
  for (const void* slot : {reinterpret_cast<const void*>(record_.fnGetUser),
                           reinterpret_cast<const void*>(record_.fnGetPassword),
                           reinterpret_cast<const void*>(record_.fnTraceReceived),
                           reinterpret_cast<const void*>(record_.fnTraceSent),
                           reinterpret_cast<const void*>(record_.fnStopRequested),
                           reinterpret_cast<const void*>(record_.fnCallRecord),
                           reinterpret_cast<const void*>(record_.fnLog),
                           reinterpret_cast<const void*>(record_.fnPollResult)}) {
    EXPECT_NE(slot, nullptr);
  }
  // The sizes compared come from the record's arrays, so this array has to be at least as long as
  // the longest of them, or memcmp would read past its end.
  const uintptr_t zero[11] = {};
  EXPECT_EQ(std::memcmp(record_.reserved1, zero, sizeof record_.reserved1), 0);
  EXPECT_EQ(std::memcmp(record_.reserved5, zero, sizeof record_.reserved5), 0);
  EXPECT_EQ(std::memcmp(record_.reserved19, zero, sizeof record_.reserved19), 0);
  EXPECT_EQ(std::memcmp(record_.reserved21, zero, sizeof record_.reserved21), 0);
  EXPECT_EQ(std::memcmp(record_.reserved29, zero, sizeof record_.reserved29), 0);
  EXPECT_EQ(std::memcmp(record_.reserved35, zero, sizeof record_.reserved35), 0);
}

TEST_F(CallbacksTest, CredentialsAreCopiedWithinTheCapacity) {
  struct Case {
    std::string user;
    int32_t capacity;
    std::string expected;  // what the buffer holds up to its NUL
  };
  // The capacity counts the closing NUL: with 5, "abcdef" becomes "abcd", and with 1 only the NUL
  // fits. The 254 and 300 letter rows stand on either side of the cut at the full capacity.
  const Case cases[] = {
      {"ana", KALVENOR_CREDENTIAL_CAPACITY, "ana"},
      {"", KALVENOR_CREDENTIAL_CAPACITY, ""},
      {std::string(254, 'u'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'u')},
      {std::string(300, 'v'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'v')},
      {"abcdef", 5, "abcd"},
      {"abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    state_.options.user = c.user;
    // Both getters get the same text, so one expected value serves for the two.
    state_.password = c.user;
    for (const KalvenorGetTextFn fn : {record_.fnGetUser, record_.fnGetPassword}) {
      // Longer than the largest capacity and filled with '#', so that the byte just after the
      // capacity shows whether a getter wrote too far.
      std::vector<char> buffer(400, '#');
      fn(record_.pContext, buffer.data(), c.capacity);
      EXPECT_EQ(std::string(buffer.data()), c.expected) << "length " << c.user.size() << " capacity " << c.capacity;
      EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#') << "wrote past the capacity " << c.capacity;
    }
  }
  // A capacity of 0 leaves no room even for a NUL, so nothing may be written; a null buffer has to
  // be survived.
  char untouched = '#';
  record_.fnGetUser(record_.pContext, &untouched, 0);
  record_.fnGetPassword(record_.pContext, nullptr, 255);
  EXPECT_EQ(untouched, '#');
}

TEST_F(CallbacksTest, TheStopCheckPausesOnlyBetweenPolls) {
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_EQ(g_pauses, std::vector<int>{150});
  // This message marks the start of a poll. Until fnPollResult ends it, the five stop checks add
  // no pause, so that a running transfer is not slowed down.
  Log(kalvenor::testing::kCheck);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "call " << i;
  EXPECT_EQ(g_pauses.size(), 1U) << "paused during a poll";
  record_.fnPollResult(record_.pContext, 0);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_EQ(g_pauses.size(), 2U);
  // A signal answers "stop" at once, inside a poll or between polls.
  Log(kalvenor::testing::kCheck);
  // The flag stays set, so both later checks answer 1, and neither adds to the two pauses counted
  // so far.
  g_signalled = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  record_.fnPollResult(record_.pContext, 1);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), 2U);
}

TEST_F(CallbacksTest, APollLimitStopsAfterTheLastPoll) {
  state_.options.polls = 2;
  for (int poll = 1; poll <= 2; ++poll) {
    EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0) << "before poll " << poll;
    Log(kalvenor::testing::kCheck);
    // Poll 2 reports 1 while no stop is signalled, so it counts as failed as well as done.
    record_.fnPollResult(record_.pContext, poll == 1 ? 0 : 1);
  }
  // Taken before the last check: once the limit of 2 is reached, the answer is "stop" without
  // another pause.
  const size_t pauses = g_pauses.size();
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  EXPECT_EQ(g_pauses.size(), pauses);
  EXPECT_EQ(state_.polls_done, 2);
  EXPECT_EQ(state_.polls_failed, 1);
}

TEST_F(CallbacksTest, TraceBytesReachTheFile) {
  TraceFile trace;
  std::string error;
  ASSERT_TRUE(trace.Open(dir_.File("t"), &error)) << error;
  state_.trace = &trace;
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  // 16 is the text without the literal's NUL: 14 characters and CR LF. The empty block after it
  // adds nothing.
  record_.fnTraceSent(record_.pContext, block, 16);
  record_.fnTraceSent(record_.pContext, block, 0);
  for (const unsigned char byte : std::vector<unsigned char>{'H', 'T', 0x00, 0xE8}) record_.fnTraceReceived(record_.pContext, &byte);
  trace.Flush();
  // The length is given because the text holds a NUL, at which a plain literal would end: 16 bytes
  // sent and 4 received make 20.
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), std::string("GET / HTTP/1.1\r\nHT\0\xE8", 20));
}

}  // namespace
}  // namespace kalvenor::host
