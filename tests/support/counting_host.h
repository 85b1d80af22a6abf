// A host for large bodies and long runs of numbered lines: instead of
// keeping every event it checks each call as it arrives (the numbered lines
// of aoc_line_builder.h must come each once, in order) and counts the log
// messages by kind, so its own memory stays flat. The counts of the null
// host (calls, stop questions, poll results) are kept as well.
#ifndef KALVENOR_TESTS_SUPPORT_COUNTING_HOST_H_
#define KALVENOR_TESTS_SUPPORT_COUNTING_HOST_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kalvenor.h"
#include "tests/support/null_host.h"

namespace kalvenor::testing {

class CountingHost : public NullHost {
 public:
  // Settings: the path asks for the prefix 385, and every pass of the loop
  // polls (interval -1).
  CountingHost();

  // Called after each poll result is recorded.
  std::function<void(int32_t result)> on_poll_result;

  // Calls: the index of the next valid line expected, and what went wrong.
  int64_t next_line = 0;
  std::vector<std::string> problems;  // the first few only
  // Starts the expected numbering again (for a new poll of the same body).
  void ExpectFromLine(int64_t line) { next_line = line; }

  // Log messages by kind.
  int64_t packets = 0;       // "Primljen je paket podataka: ..."
  int64_t valid_logs = 0;    // "Primljen je razgovor - ..."
  int64_t invalid_logs = 0;  // "Primljen je razgovor s neispravnim podacima: ..."
  int64_t raw_lines = 0;     // "(...)"
  int64_t traces = 0;        // "TRACE: ..."
  // Sizes of the pieces the write callback got, from its first trace message.
  int64_t pieces = 0;
  int64_t smallest_piece = -1;
  int64_t largest_piece = 0;
  int64_t DistinctPieceSizes() const;
  // Every other message: kept whole, or (for long runs, so that the host's
  // memory does not grow) only the last one.
  bool keep_cycle_logs = true;
  std::vector<std::string> cycle_logs;
  std::string last_cycle_log;
  std::vector<int32_t> poll_results;

  // The callbacks, called through the record.
  void OnCallRecord(int32_t kind, const KalvenorDateTime& start_date, const KalvenorDateTime& start,
                    const KalvenorDateTimeSpan& duration, const char* number, int32_t reserved,
                    double amount, const char* called);
  void OnLog(const KalvenorDateTime& time, const char* text);
  void OnPollResult(int32_t result);

 private:
  void Problem(const std::string& what);

  std::vector<bool> size_seen_;  // by piece size, up to 64 KiB
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_COUNTING_HOST_H_
