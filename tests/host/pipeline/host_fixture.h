// The whole pipeline as kalvenor-host builds it (adapter, pipeline, the
// sinks a test chooses, in the program's order), driven through the record
// the driver gets, with the stop signal, the reopen request and the pause
// scripted.
#ifndef KALVENOR_TESTS_HOST_PIPELINE_HOST_FIXTURE_H_
#define KALVENOR_TESTS_HOST_PIPELINE_HOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/collector/stores/store_sink.h"
#include "host/reference/adapter/driver_adapter.h"
#include "host/reference/export/calls_csv_sink.h"
#include "host/reference/log/log_sink.h"
#include "host/reference/log/trace_file.h"
#include "host/reference/pipeline/pipeline.h"
#include "host/reference/pipeline/poll_counts.h"
#include "host/reference/pipeline/answer_note.h"
#include "tests/host/support/temp_dir.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::host {

// The stop signal and the pause, scripted.
inline bool g_signalled = false;
inline bool g_reopen = false;
inline std::vector<int> g_pauses;
inline bool FakeSignalled() { return g_signalled; }
inline bool FakeReopen() { return std::exchange(g_reopen, false); }
inline void FakePause(int milliseconds) { g_pauses.push_back(milliseconds); }

inline const KalvenorDateTime kTime{45351.5, KALVENOR_STATUS_VALID};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_signalled = false;
    g_reopen = false;
    g_pauses.clear();
    std::string error;
    ASSERT_TRUE(log_.Open(dir_.File("host.log"), &error)) << error;
    settings_.server = "127.0.0.1";
    settings_.path = "/calls&prefix=385";
    settings_.port = 8080;
    settings_.interval = 5;
    settings_.user = "ana";
    settings_.password = "tajna";
    rules_.tick_ms = 150;
    rules_.stop_signalled = &FakeSignalled;
    rules_.reopen_requested = &FakeReopen;
    rules_.pause = &FakePause;
  }

  // Optional sinks, set before Start.
  void WithCsv(const std::string& name) {
    std::string error;
    std::string note;
    ASSERT_TRUE(csv_.Open(dir_.File(name), &error, &note)) << error;
    with_csv_ = true;
  }
  void WithTrace(const std::string& path) {
    std::string error;
    ASSERT_TRUE(trace_.Open(path, &error)) << error;
    with_trace_ = true;
  }
  // A store; with stored, the calls file follows it.
  void WithStore(CallStore* db, StoredCalls* stored = nullptr) {
    store_.emplace(db, &log_, &failures_);
    stored_ = stored;
  }

  // Builds the pipeline in the program's order and fills the record.
  void Start() {
    std::vector<PollSink*> sinks;
    if (store_) sinks.push_back(&*store_);
    if (with_csv_) sinks.push_back(&csv_);
    if (with_trace_) sinks.push_back(&trace_);
    sinks.push_back(&log_);
    sinks.push_back(&answer_);
    sinks.push_back(&counts_);
    rules_.with_store = store_.has_value();
    if (with_csv_ && stored_ != nullptr) {
      std::string error;
      ASSERT_TRUE(csv_.Follow(stored_, "", &error)) << error;
    }
    pipeline_ = std::make_unique<Pipeline>(rules_, &log_, &failures_, sinks);
    adapter_ = std::make_unique<DriverAdapter>(&settings_, pipeline_.get());
    adapter_->FillHostRecord(&record_);
  }

  std::string LogText() {
    log_.Flush();
    return testing::ReadFile(dir_.File("host.log"));
  }
  void Log(const char* text) { record_.fnLog(record_.pContext, &kTime, text); }
  // The driver's message of one received line.
  void Packet(const char* line) { Log((std::string(kalvenor::testing::kPacketHead) + line).c_str()); }
  void Deliver(const char* number, const char* called, double amount, double start, double span_days) {
    const KalvenorDateTime start_time{start, KALVENOR_STATUS_VALID};
    const KalvenorDateTime start_date{static_cast<double>(static_cast<int64_t>(start)), KALVENOR_STATUS_VALID};
    const KalvenorDateTimeSpan duration{span_days, KALVENOR_STATUS_VALID};
    record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &start_date, &start_time, &duration, number,
                         KALVENOR_CALL_RESERVED, amount, called);
  }
  // The answer's bytes as the driver passes them on, one at a time (its
  // status line and headers: what the host reads from them).
  void Answer(const std::string& bytes) {
    for (const char c : bytes) {
      const unsigned char byte = static_cast<unsigned char>(c);
      record_.fnTraceReceived(record_.pContext, &byte);
    }
  }
  int32_t StopAsked() { return record_.fnStopRequested(record_.pContext); }
  void Result(int32_t result) { record_.fnPollResult(record_.pContext, result); }

  testing::TempDir dir_;
  LogSink log_;
  PollFailures failures_{&log_};
  CallsCsvSink csv_{&log_};
  TraceFile trace_;
  std::optional<StoreSink> store_;
  AnswerNote answer_{&log_, "127.0.0.1", 8080, LoginGiven{"ana", "host.pw", true}};
  PollCounts counts_;
  StoredCalls* stored_ = nullptr;
  bool with_csv_ = false;
  bool with_trace_ = false;
  DriverSettings settings_;
  RunRules rules_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<DriverAdapter> adapter_;
  HostRecord record_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_PIPELINE_HOST_FIXTURE_H_
