// What every fuzz target shares: a small host that keeps what the driver
// hands it, a clock that stands still and never sleeps, a transfer that
// plays fuzzer-chosen pieces through the curl seam, and a check that stops
// the run (and so makes libFuzzer keep the input) when a property fails.
#ifndef KALVENOR_FUZZ_FUZZ_HOST_H_
#define KALVENOR_FUZZ_FUZZ_HOST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "kalvenor.h"
#include "platform/env.h"
#include "tests/support/host_binding.h"

namespace kalvenor::fuzz {

// Prints the failed property and aborts.
[[noreturn]] void Fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition)                                           \
  do {                                                                  \
    if (!(condition)) ::kalvenor::fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

struct FuzzCall {
  int32_t kind = 0;
  KalvenorDateTime start_date{};
  KalvenorDateTime start{};
  KalvenorDateTimeSpan duration{};
  std::string number;
  int32_t reserved = 0;
  double amount = 0.0;
  std::string called;
};

// A host record whose callbacks record logs, calls and the trace.
class FuzzHost : public testing::HostHandler, public testing::HostSettings {
 public:
  FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  // The record to hand to the driver; its texts point at the settings below.
  HostRecord* record();

  bool stop = false;  // answer of fnStopRequested

  std::vector<std::string> logs;
  std::vector<FuzzCall> calls;
  std::string received;               // every traced incoming byte
  std::vector<std::string> sent;      // every traced outgoing block

  // The callbacks, called through the record.
  void OnTraceReceived(const unsigned char* byte) { received.push_back(static_cast<char>(*byte)); }
  void OnTraceSent(const unsigned char* block, int32_t length) {
    sent.emplace_back(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
  }
  bool OnStopRequested() { return stop; }
  void OnCallRecord(int32_t kind, const KalvenorDateTime& start_date, const KalvenorDateTime& start,
                    const KalvenorDateTimeSpan& duration, const char* number, int32_t reserved,
                    double amount, const char* called) {
    calls.push_back(FuzzCall{kind, start_date, start, duration, number, reserved, amount, called});
  }
  void OnLog(const KalvenorDateTime&, const char* text) { logs.emplace_back(text); }

 private:
  HostRecord record_{};
};

// A clock that always reads 2026-12-23 10:00:00 and a sleep that returns at
// once, installed for the lifetime of the object.
class StillClock final : public platform::Env {
 public:
  StillClock();
  KalvenorDateTime Now() override;
  void SleepMs(int) override {}

 private:
  platform::ScopedEnv scope_;
};

// A transfer through the curl seam: curl_easy_perform hands `pieces` to the
// registered write callback, in order, and then returns `result`.
class PieceTransfer {
 public:
  PieceTransfer();
  ~PieceTransfer();
  PieceTransfer(const PieceTransfer&) = delete;
  PieceTransfer& operator=(const PieceTransfer&) = delete;

  struct Piece {
    std::string bytes;
    size_t size = 1;  // element size; bytes.size() is a multiple of it
  };
  std::vector<Piece> pieces;
  CURLcode result = CURLE_OK;

  // What the write callback answered for each piece.
  std::vector<size_t> answers;
  int performs = 0;
  int cleanups = 0;
};

// The texts of log messages that begin with `head`, without the head.
std::vector<std::string> LogsAfter(const FuzzHost& host, std::string_view head);

// The text up to its first NUL: what a C host sees of a text with a NUL in it.
std::string UpToNul(std::string_view text);

}  // namespace kalvenor::fuzz

#endif  // KALVENOR_FUZZ_FUZZ_HOST_H_
