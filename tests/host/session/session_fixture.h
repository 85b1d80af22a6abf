// The session's tests drive the host's state through the record the driver
// gets, with the stop signal, the reopen request and the pause scripted.
#ifndef KALVENOR_TESTS_HOST_SESSION_SESSION_FIXTURE_H_
#define KALVENOR_TESTS_HOST_SESSION_SESSION_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/collector/session/driver_callbacks.h"
#include "host/collector/session/host_state.h"
#include "tests/host/support/temp_dir.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::host {

// The stop signal and the pause, scripted.
inline bool g_signalled = false;
// Set by a test to ask for one reopening; FakeReopen clears it as it reads it.
inline bool g_reopen = false;
// The length of each pause asked for, in milliseconds. Nothing sleeps, so tests count pauses
// without waiting.
inline std::vector<int> g_pauses;
inline bool FakeSignalled() { return g_signalled; }
// Returns the request and clears it in one step, so that one request leads to one reopening and
// not to another at each check.
inline bool FakeReopen() { return std::exchange(g_reopen, false); }
inline void FakePause(int milliseconds) { g_pauses.push_back(milliseconds); }

// Noon on 2024-02-29: whole days before the point, half a day after it. Every message sent through
// Log carries this time.
inline const KalvenorDateTime kTime{45351.5, KALVENOR_STATUS_VALID};

// Holds a host state with a real log file in a temporary directory and the record made from it.
// Tests act through the record's slots and read the outcome from the state and the files.
class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted values are globals and outlive a test, so each test starts by resetting them.
    g_signalled = false;
    g_reopen = false;
    g_pauses.clear();
    log_ = std::make_unique<LogSink>();
    std::string error;
    ASSERT_TRUE(log_->Open(dir_.File("host.log"), &error)) << error;
    state_.options.server = "127.0.0.1";
    state_.options.path = "/calls&prefix=385";
    state_.options.port = 8080;
    state_.options.interval = 5;
    state_.options.user = "ana";
    state_.password = "tajna";
    state_.options.tick_ms = 150;
    state_.log = log_.get();
    state_.stop_signalled = &FakeSignalled;
    state_.reopen_requested = &FakeReopen;
    state_.pause = &FakePause;
    // Comes last, since the record takes its settings from the state filled above.
    FillHostRecord(&state_, &record_);
  }
  std::string LogText() { return testing::ReadFile(dir_.File("host.log")); }
  void Log(const char* text) { record_.fnLog(record_.pContext, &kTime, text); }
  // The driver's message of one received line.
  void Packet(const char* line) { Log((std::string(kalvenor::testing::kPacketHead) + line).c_str()); }
  // Start and span are in days. The record wants the day apart from the time, so the cast cuts the
  // fraction: 45351.57 gives 45351. Note that the slot takes the called number last, after the
  // amount.
  void Deliver(const char* number, const char* called, double amount, double start, double span_days) {
    const KalvenorDateTime start_time{start, KALVENOR_STATUS_VALID};
    const KalvenorDateTime start_date{static_cast<double>(static_cast<int64_t>(start)), KALVENOR_STATUS_VALID};
    const KalvenorDateTimeSpan duration{span_days, KALVENOR_STATUS_VALID};
    record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &start_date, &start_time, &duration, number,
                         KALVENOR_CALL_RESERVED, amount, called);
  }

  // Members are destroyed in reverse order: state_ goes before the log it points to, and the
  // directory goes last, after the log whose file lies in it.
  testing::TempDir dir_;
  std::unique_ptr<LogSink> log_;
  HostState state_;
  HostRecord record_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_SESSION_SESSION_FIXTURE_H_
