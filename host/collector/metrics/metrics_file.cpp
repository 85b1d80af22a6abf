/*
 * Keeps running totals over a host's polls and rewrites them as Prometheus text after each one.
 * AddPollAndWrite folds a poll into totals_ through AddPoll, then Write puts the text of
 * FormatMetrics into path + ".tmp" and renames that over the target. Open has to come first, since
 * it sets the paths and the exchange label that Write uses. It also takes the last success time
 * out of the old file with ReadLastSuccessTime; the other totals start at zero.
 */
#include "host/collector/metrics/metrics_file.h"

#include <charconv>
#include <filesystem>
#include <cstdio>
#include <system_error>

#include "host/reference/system/files.h"

namespace kalvenor::host {
namespace {

// A label value as the text format escapes it: backslash, double quote and
// line feed; other control bytes become '?'.
std::string LabelValue(const std::string& text) {
  std::string out;
  // Bytes from 0x80 up pass unchanged, so UTF-8 text survives. Where char is signed they are
  // negative, and without the cast below they would count as control bytes.
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      // Two characters, a backslash and an n: a real line feed would end the sample in the middle
      // of its label.
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out.push_back('?');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Locale-free: the shortest text that reads back as the same double.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer has room to spare;
  // 2.50 comes out as 2.5.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

const char* OutcomeName(PollOutcome outcome) {
  switch (outcome) {
    case PollOutcome::kSucceeded:
      return "succeeded";
    case PollOutcome::kFailed:
      return "failed";
    case PollOutcome::kStopped:
      return "stopped";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

// Sets which outcomes get a kalvenor_last_poll_result sample, and in what order; a new enumerator
// must be added here as well as in OutcomeName.
constexpr PollOutcome kOutcomes[] = {PollOutcome::kSucceeded, PollOutcome::kFailed, PollOutcome::kStopped};

// Collects the text in call order, so Family has to come before the samples of its name. The
// exchange label is escaped once, in the constructor, and leads the labels of each sample.
class Writer {
 public:
  explicit Writer(const std::string& exchange) : exchange_("exchange=\"" + LabelValue(exchange) + "\"") {}

  void Family(const char* name, const char* type, const char* help) {
    // The help text goes in unescaped, so it must hold no line feed or backslash.
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // One sample; label is "" or e.g. "result=\"new\"".
  void Sample(const char* name, const std::string& label, const std::string& value) {
    // For exchange a, label result="new" and value 3 the braces hold exchange="a",result="new" and
    // the line ends in a blank and 3. An empty label adds no comma.
    text_ += std::string(name) + "{" + exchange_ + (label.empty() ? "" : "," + label) + "} " + value + "\n";
  }
  // An int, such as the HTTP status, converts to this overload. A double would too and lose its
  // fraction, which is why the duration goes through Number first.
  void Sample(const char* name, const std::string& label, int64_t value) {
    Sample(name, label, std::to_string(value));
  }
  const std::string& text() const { return text_; }

 private:
  std::string exchange_;
  std::string text_;
};

// The value is not escaped, so pass plain words only.
std::string Result(const char* value) { return std::string("result=\"") + value + "\""; }

}  // namespace

void AddPoll(MetricsTotals* totals, PollOutcome outcome, const PollStats& stats, double seconds,
             int64_t end_time) {
  switch (outcome) {
    case PollOutcome::kSucceeded:
      totals->polls_succeeded += 1;
      // Only a success moves this time; after a failed or stopped poll it still tells when the
      // last good one ended.
      totals->last_success_time = end_time;
      break;
    case PollOutcome::kFailed:
      totals->polls_failed += 1;
      break;
    case PollOutcome::kStopped:
      totals->polls_stopped += 1;
      break;
  }
  totals->lines_received += stats.lines_received;
  totals->lines_invalid += stats.invalid_lines;
  totals->lines_dropped += DroppedLines(stats);
  totals->calls_delivered += stats.calls_delivered;
  totals->calls_new += stats.stored_new;
  totals->calls_already_stored += stats.stored_existing;
  totals->calls_conflicting += stats.conflicts;
  totals->calls_refused += stats.refused;
  totals->calls_not_stored += stats.not_stored;
  totals->calls_spooled += stats.spooled;
  totals->calls_unspooled += stats.unspooled;
  // The spool figures are levels, not counts, so they are replaced: 5 waiting after one poll and 2
  // after the next gives 2, not 7.
  totals->spool_waiting = stats.spool_waiting;
  totals->spool_since = stats.spool_since;
  totals->polled = true;
  totals->last_outcome = outcome;
  totals->last_seconds = seconds;
  totals->last_end_time = end_time;
  totals->last_http_status = stats.http_status;
}

std::string FormatMetrics(const MetricsTotals& t, const std::string& exchange) {
  Writer w(exchange);
  w.Family("kalvenor_polls_total", "counter", "Polls ended since the host started, by result.");
  w.Sample("kalvenor_polls_total", Result("succeeded"), t.polls_succeeded);
  w.Sample("kalvenor_polls_total", Result("failed"), t.polls_failed);
  w.Sample("kalvenor_polls_total", Result("stopped"), t.polls_stopped);
  w.Family("kalvenor_lines_received_total", "counter", "Lines the server sent.");
  w.Sample("kalvenor_lines_received_total", "", t.lines_received);
  w.Family("kalvenor_lines_invalid_total", "counter", "Lines with invalid data.");
  w.Sample("kalvenor_lines_invalid_total", "", t.lines_invalid);
  w.Family("kalvenor_lines_dropped_total", "counter", "Lines left out because their flag was not false.");
  w.Sample("kalvenor_lines_dropped_total", "", t.lines_dropped);
  w.Family("kalvenor_calls_delivered_total", "counter", "Calls the driver delivered.");
  w.Sample("kalvenor_calls_delivered_total", "", t.calls_delivered);
  w.Family("kalvenor_calls_stored_total", "counter",
           "Delivered calls by what the database made of them (with a database only): new, already stored, "
           "conflicting (stored with another amount), refused (by the database, kept apart) or not stored.");
  w.Sample("kalvenor_calls_stored_total", Result("new"), t.calls_new);
  w.Sample("kalvenor_calls_stored_total", Result("already_stored"), t.calls_already_stored);
  w.Sample("kalvenor_calls_stored_total", Result("conflicting"), t.calls_conflicting);
  w.Sample("kalvenor_calls_stored_total", Result("refused"), t.calls_refused);
  w.Sample("kalvenor_calls_stored_total", Result("not_stored"), t.calls_not_stored);
  w.Family("kalvenor_calls_spooled_total", "counter",
           "Calls the database could not take, kept in the spool until it takes them.");
  w.Sample("kalvenor_calls_spooled_total", "", t.calls_spooled);
  w.Family("kalvenor_calls_unspooled_total", "counter", "Calls of the spool that the database took.");
  w.Sample("kalvenor_calls_unspooled_total", "", t.calls_unspooled);
  w.Family("kalvenor_spool_calls", "gauge", "Calls waiting in the spool after the last poll.");
  w.Sample("kalvenor_spool_calls", "", t.spool_waiting);
  w.Family("kalvenor_spool_oldest_time_seconds", "gauge",
           "Unix time at which the oldest call waiting in the spool was spooled; 0 when none waits.");
  w.Sample("kalvenor_spool_oldest_time_seconds", "", t.spool_since);
  // Before a first poll the last_* fields hold their defaults, which would read as a success that
  // took 0 seconds.
  if (t.polled) {
    w.Family("kalvenor_last_poll_duration_seconds", "gauge", "Duration of the last poll.");
    w.Sample("kalvenor_last_poll_duration_seconds", "", Number(t.last_seconds));
    w.Family("kalvenor_last_poll_end_time_seconds", "gauge", "Unix time at which the last poll ended.");
    w.Sample("kalvenor_last_poll_end_time_seconds", "", t.last_end_time);
    w.Family("kalvenor_last_poll_http_status", "gauge", "HTTP status of the last poll's answer; 0 when none came.");
    w.Sample("kalvenor_last_poll_http_status", "", t.last_http_status);
    w.Family("kalvenor_last_poll_result", "gauge", "1 for the result of the last poll, 0 for the others.");
    for (const PollOutcome outcome : kOutcomes) {
      // After a failed poll the samples are succeeded 0, failed 1 and stopped 0.
      w.Sample("kalvenor_last_poll_result", Result(OutcomeName(outcome)), outcome == t.last_outcome ? 1 : 0);
    }
  }
  w.Family("kalvenor_last_success_time_seconds", "gauge",
           "Unix time at which the last successful poll ended, also of an earlier run; 0 when none is known.");
  // ReadLastSuccessTime looks for this name at the next start; change both together, or the time
  // is lost across a restart.
  w.Sample("kalvenor_last_success_time_seconds", "", t.last_success_time);
  return w.text();
}

int64_t ReadLastSuccessTime(const std::string& text) {
  // The brace keeps the HELP and TYPE lines from matching, as a blank follows the name there.
  static const std::string kName = "kalvenor_last_success_time_seconds{";
  size_t at = 0;
  while ((at = text.find(kName, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // The value follows the last blank, so blanks inside the exchange label do no harm.
      const size_t blank = line.rfind(' ');
      int64_t value = 0;
      if (blank == std::string::npos) return 0;
      const char* first = line.data() + blank + 1;
      const char* last = line.data() + line.size();
      const auto [stop, ec] = std::from_chars(first, last, value);
      // The number must fill the rest of the line: 1700000000 is taken, while 17.5, a negative
      // number or an overflowing one gives 0.
      return ec == std::errc() && stop == last && value > 0 ? value : 0;
    }
    at += kName.size();
  }
  return 0;
}

bool MetricsFile::Open(const std::string& path, const std::string& exchange, std::string* error) {
  path_ = path;
  temp_path_ = path + ".tmp";
  exchange_ = exchange;
  // The file is replaced by a rename, never written through: a link is
  // refused as the host's other files are.
  if (const std::string refusal = NotRegularFile(path, false); !refusal.empty()) {
    *error = "cannot open the metrics file " + path + ": " + refusal;
    return false;
  }
  std::string why;
  // A file that cannot be opened, as on a first start, is no error: the success time stays unknown
  // and why is dropped.
  if (std::FILE* in = OpenForReading(path, &why)) {
    std::string text;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, count);
    std::fclose(in);
    totals_.last_success_time = ReadLastSuccessTime(text);
  }
  std::error_code ec;
  // Trying the temporary file now turns an unusable folder into a refusal at start instead of an
  // error after the first poll.
  OutputFile probe;
  if (!probe.Open("metrics file", temp_path_, OpenMode::kTruncate, true, error)) return false;
  probe.Close();
  std::filesystem::remove(temp_path_, ec);
  return true;
}

bool MetricsFile::AddPollAndWrite(PollOutcome outcome, const PollStats& stats, double seconds, int64_t end_time,
                                  std::string* error) {
  // The poll is counted before the write, so if the write fails, the next one that succeeds still
  // includes it.
  AddPoll(&totals_, outcome, stats, seconds, end_time);
  return Write(error);
}

bool MetricsFile::Write(std::string* error) {
  std::error_code ec;
  {
    // The inner block ends the life of temp before the file is renamed.
    OutputFile temp;
    if (!temp.Open("metrics file", temp_path_, OpenMode::kTruncate, true, error)) return false;
    if (!temp.Write(FormatMetrics(totals_, exchange_), error)) {
      temp.Close();
      std::filesystem::remove(temp_path_, ec);
      return false;
    }
  }
  // The collector runs as a user of its own; the figures hold no secret.
  std::filesystem::permissions(temp_path_,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               ec);
  // The rename sets ec anew, so a failure to set the permissions alone does not fail the write.
  // They are set beforehand so that the file already has them when it appears under its final
  // name.
  std::filesystem::rename(temp_path_, path_, ec);
  if (ec) {
    *error = "cannot replace the metrics file " + path_ + ": " + ec.message();
    // This reuses ec, so the message has to be built before it.
    std::filesystem::remove(temp_path_, ec);
    return false;
  }
  return true;
}

}  // namespace kalvenor::host
