/*
 * Calls the slots of the host record directly, with no driver running, and checks what they hand
 * back or write. Every test runs Start() before it uses record_; the trace test names its file
 * with WithTrace before that. Credentials are judged by what lands in a marked buffer, the trace
 * by the bytes of its file.
 */
#include "host/reference/adapter/driver_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/pipeline/host_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(HostTest, TheRecordCarriesSettingsAndEverySlotAndNothingElse) {
  Start();
  EXPECT_EQ(record_.pContext, adapter_.get());
  EXPECT_STREQ(record_.strServer, "127.0.0.1");
  EXPECT_STREQ(record_.strPath, "/calls&prefix=385");
  EXPECT_EQ(record_.nPort, 8080);
  EXPECT_EQ(record_.nInterval, 5);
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
  // Each memcmp reads as many bytes of zero as the reserved array has, so zero must be at least as
  // long as the longest of them.
  const uintptr_t zero[11] = {};
  EXPECT_EQ(std::memcmp(record_.reserved1, zero, sizeof record_.reserved1), 0);
  EXPECT_EQ(std::memcmp(record_.reserved5, zero, sizeof record_.reserved5), 0);
  EXPECT_EQ(std::memcmp(record_.reserved19, zero, sizeof record_.reserved19), 0);
  EXPECT_EQ(std::memcmp(record_.reserved21, zero, sizeof record_.reserved21), 0);
  EXPECT_EQ(std::memcmp(record_.reserved29, zero, sizeof record_.reserved29), 0);
  EXPECT_EQ(std::memcmp(record_.reserved35, zero, sizeof record_.reserved35), 0);
}

TEST_F(HostTest, CredentialsAreCopiedWithinTheCapacity) {
  Start();
  struct Case {
    std::string user;
    int32_t capacity;
    std::string expected;  // what the buffer holds up to its NUL
  };
  // The capacity counts the closing NUL, so at most capacity - 1 characters arrive: "abcdef" with
  // 5 gives "abcd", with 1 only the NUL.
  const Case cases[] = {
      {"ana", KALVENOR_CREDENTIAL_CAPACITY, "ana"},
      {"", KALVENOR_CREDENTIAL_CAPACITY, ""},
      {std::string(254, 'u'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'u')},
      {std::string(300, 'v'), KALVENOR_CREDENTIAL_CAPACITY, std::string(254, 'v')},
      {"abcdef", 5, "abcd"},
      {"abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    // Changed after Start(), so the slots must use the settings as they are at the call.
    settings_.user = c.user;
    settings_.password = c.user;
    for (const KalvenorGetTextFn fn : {record_.fnGetUser, record_.fnGetPassword}) {
      // Longer than the longest user, 300, so that an overrun stays inside the buffer and shows as
      // a lost '#'.
      std::vector<char> buffer(400, '#');
      fn(record_.pContext, buffer.data(), c.capacity);
      EXPECT_EQ(std::string(buffer.data()), c.expected) << "length " << c.user.size() << " capacity " << c.capacity;
      EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#') << "wrote past the capacity " << c.capacity;
    }
  }
  // A capacity of 0 leaves no room even for the NUL, and a null buffer must be passed over.
  char untouched = '#';
  record_.fnGetUser(record_.pContext, &untouched, 0);
  record_.fnGetPassword(record_.pContext, nullptr, 255);
  EXPECT_EQ(untouched, '#');
}

TEST_F(HostTest, TraceBytesReachTheFile) {
  WithTrace(dir_.File("t"));
  Start();
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  record_.fnTraceSent(record_.pContext, block, 16);
  record_.fnTraceSent(record_.pContext, block, 0);
  for (const unsigned char byte : std::vector<unsigned char>{'H', 'T', 0x00, 0xE8}) record_.fnTraceReceived(record_.pContext, &byte);
  trace_.Flush();
  // 16 bytes sent and 4 received; the length is given because the 0x00 among them would otherwise
  // end the expected string.
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), std::string("GET / HTTP/1.1\r\nHT\0\xE8", 20));
}

}  // namespace
}  // namespace kalvenor::host
