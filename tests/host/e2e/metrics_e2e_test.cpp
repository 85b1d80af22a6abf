// The metrics file of a host that polls a scripted server through good
// polls and faults: promtool accepts it, and its figures are the sums of the
// poll summaries in the log.
#include <map>
#include <sstream>

#include "tests/host/e2e/e2e_fixture.h"

namespace kalvenor::host {
namespace {

using kalvenor::testing::ChildServer;
using kalvenor::testing::Head;
using kalvenor::testing::SendAll;

// Checks the metrics against a second account of the same run, the poll summaries in the log. A
// child server answers each connection by its number through Script, so the five polls meet a
// fixed sequence of good answers and failures. SumSummaries adds up the figures in the log,
// Samples turns the metrics text into a map, and the main test compares the two. The constants are
// the call lines from which the answers are built, chosen so that new, repeated, conflicting,
// invalid and dropped lines all occur.
const std::string kFirst =
    Line("2024-05-01 10:00:00", "2024-05-01 10:01:00", "014567890", "0911", "false", "60", "1,00");
const std::string kSecond =
    Line("2024-05-01 11:00:00", "2024-05-01 11:02:00", "014567890", "0922", "false", "120", "2,00");
// The same call as kSecond in every field but the amount, 9,99 for 2,00, which makes the second
// delivery a conflict and not a repeat.
const std::string kSecondOtherAmount =
    Line("2024-05-01 11:00:00", "2024-05-01 11:02:00", "014567890", "0922", "false", "120", "9,99");
const std::string kThird =
    Line("2024-05-01 12:00:00", "2024-05-01 12:01:00", "014567890", "0933", "false", "60", "1,50");
// Month 13 makes the line invalid, while its other fields are well formed.
const std::string kInvalid =
    Line("2024-13-01 08:00:00", "2024-13-01 08:01:00", "014567890", "0944", "false", "60", "1,00");
// Differs in kind from the good lines by the "true" in its fifth field, which has it counted as
// dropped.
const std::string kDropped =
    Line("2024-05-01 13:00:00", "2024-05-01 13:01:00", "014567890", "0955", "true", "60", "1,00");

std::string Body(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

// Poll by poll: new calls with an invalid and a dropped line; an HTTP 500;
// one already stored, one conflicting and one new; a transfer cut short;
// the first answer again.
void Script(int socket, int connection) {
  const std::string first = Body({kFirst, kSecond, kInvalid, kDropped});
  switch (connection) {
    // The same answer opens and closes the script, so the last poll succeeds and the figures for
    // the last poll are those of a good one.
    case 0:
    case 4:
      SendAll(socket, Head(first.size()) + first);
      break;
    case 1:
      // A complete answer with an empty body: the poll fails because of the status and not because
      // of a broken transfer.
      SendAll(socket, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    case 2: {
      const std::string body = Body({kFirst, kSecondOtherAmount, kThird});
      SendAll(socket, Head(body.size()) + body);
      break;
    }
    case 3: {
      const std::string body = Body({kThird, kFirst});
      // The header promises 5000 bytes more than are sent. Both lines arrive whole, but the
      // connection ends before the promised length is reached.
      SendAll(socket, Head(body.size() + 5000) + body);
      break;
    }
    default:
      break;
  }
  kalvenor::testing::CloseAfterClient(socket);
}

// The samples of a metrics text by "name{labels}".
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines with '#' are the HELP and TYPE comments of the format, not samples.
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last blank, as a label value may hold blanks itself: 'a{b="c d"} 3'
    // gives the key 'a{b="c d"}' and 3. This relies on samples without a timestamp, which would be
    // taken for the value.
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
  }
  return samples;
}

// The sums of the summary lines, read from their text.
struct SummarySums {
  // A result that never occurred has no entry here, unlike in the metrics, where it is written as
  // 0.
  std::map<std::string, int64_t> polls;  // by "succeeded", "failed", "stopped"
  int64_t received = 0, delivered = 0, invalid = 0, dropped = 0;
  // These add up over all polls, while the last_ fields below are overwritten by each summary.
  int64_t fresh = 0, existing = 0, conflicting = 0, not_stored = 0, spooled = 0, unspooled = 0;
  std::string last_outcome;
  double last_seconds = 0;
  int last_http = 0;
};

// One summary line's figures: the part before the first ';' (failures
// follow it) is "N <what>" items separated by ", ".
SummarySums SumSummaries(const std::string& log) {
  SummarySums sums;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("kalvenor-host: poll ");
    if (at == std::string::npos) continue;
    // 20 is the length of "kalvenor-host: poll ", so the stream starts at the poll's number, as in
    // "2 failed: 0 lines received".
    std::istringstream head(line.substr(at + 20));
    int number = 0;
    std::string outcome;
    // Other messages may begin the same way; only a number followed by a word with a colon is a
    // summary.
    if (!(head >> number >> outcome) || outcome.empty() || outcome.back() != ':') continue;
    outcome.pop_back();
    sums.polls[outcome] += 1;
    sums.last_outcome = outcome;
    // Cleared for each poll, so that one without an HTTP answer does not keep the status of the
    // poll before it.
    sums.last_http = 0;
    std::string items;
    std::getline(head, items);
    // Error texts after the ';' may hold commas and numbers of their own, which would be read as
    // items. Without a ';' the whole rest is kept.
    items = items.substr(0, items.find(';'));
    const size_t first = items.find_first_not_of(' ');
    items = first == std::string::npos ? std::string() : items.substr(first);
    size_t start = 0;
    while (start < items.size()) {
      size_t end = items.find(", ", start);
      if (end == std::string::npos) end = items.size();
      const std::string item = items.substr(start, end - start);
      // After the last item this lies beyond the end of the text, which ends the loop.
      start = end + 2;
      const size_t blank = item.find(' ');
      if (blank == std::string::npos) continue;
      // "4000 lines received" splits at its first blank into the value "4000" and the name "lines
      // received".
      const std::string value = item.substr(0, blank);
      const std::string what = item.substr(blank + 1);
      // The status is the one item with its name in front: in "HTTP 200" the number is the second
      // part.
      if (value == "HTTP") {
        sums.last_http = std::stoi(what);
      } else if (what == "s") {
        sums.last_seconds = std::stod(value);
      } else {
        // The names have to match the host's wording exactly. An unknown item is passed over in
        // silence, so a renamed one leaves its sum at 0 and shows up later as a difference from
        // the metrics.
        const std::map<std::string, int64_t*> counts = {
            {"lines received", &sums.received}, {"calls delivered", &sums.delivered},
            {"invalid", &sums.invalid},         {"dropped", &sums.dropped},
            {"new", &sums.fresh},               {"already stored", &sums.existing},
            {"conflicting deliveries", &sums.conflicting}, {"not stored", &sums.not_stored},
            {"spooled", &sums.spooled},         {"stored from the spool", &sums.unspooled},
        };
        const auto found = counts.find(what);
        if (found != counts.end()) *found->second += std::stoll(value);
      }
    }
  }
  return sums;
}

// Adds promtool to the end-to-end fixture, as an independent reader of the metrics format. It has
// to be installed where the tests run, or the shell's own error status fails the check.
class HostMetrics : public HostEndToEnd {
 protected:
  // promtool's verdict on the file: its exit status, and what it printed.
  int Promtool(const std::string& path, std::string* said) {
    // promtool reads the metrics from standard input, hence the shell. The path is handed over as
    // $0 and not pasted into the command, so blanks or quotes in it do no harm, and exec lets the
    // wait apply to promtool itself.
    testing::Process check("/bin/sh", {"-c", "exec promtool check metrics < \"$0\"", path},
                           testing::CleanEnvironment(), F("promtool.out"), F("promtool.err"));
    // A promtool that does not end within 30 seconds gives -1, which no caller takes for success.
    const int status = check.Wait(milliseconds(30000)).value_or(-1);
    *said = ReadFile(F("promtool.out")) + ReadFile(F("promtool.err"));
    return status;
  }
};

TEST_F(HostMetrics, TheFileSumsThePollSummariesThroughFaultsAndPromtoolAcceptsIt) {
  ChildServer server(&Script, 5, 60);
  const std::string metrics = F("kalvenor.prom");
  const int64_t before = std::time(nullptr);
  // The last poll succeeds, but two earlier ones failed, and that is enough for status 1.
  EXPECT_EQ(RunHost(HostArgs(server.port(), {"--polls", "5", "--db", F("calls.db"), "--metrics", metrics})), 1)
      << ReadFile(F("host.err"));
  const int64_t after = std::time(nullptr);
  const std::string log = ReadFile(F("host.log"));
  const SummarySums sums = SumSummaries(log);
  // Connections 0, 2 and 4 get good answers; 1 and 3 are the HTTP 500 and the short transfer.
  ASSERT_EQ(sums.polls.at("succeeded"), 3) << log;
  ASSERT_EQ(sums.polls.at("failed"), 2) << log;
  // Without these three, the comparison below could pass with 0 on both sides and prove nothing.
  EXPECT_GE(sums.conflicting, 1) << log;
  EXPECT_GE(sums.invalid, 1) << log;
  EXPECT_GE(sums.dropped, 1) << log;

  std::string said;
  EXPECT_EQ(Promtool(metrics, &said), 0) << said;
  EXPECT_EQ(said, "");
  const std::string text = ReadFile(metrics);
  std::map<std::string, double> s = Samples(text);
  // The label is part of the key in Samples, so it has to be spelled as the host writes it, quotes
  // and closing slash included.
  const std::string x = "exchange=\"http://127.0.0.1:" + std::to_string(server.port()) + "/\"";
  const std::vector<std::pair<std::string, double>> expected = {
      {"kalvenor_polls_total{" + x + ",result=\"succeeded\"}", 3},
      {"kalvenor_polls_total{" + x + ",result=\"failed\"}", 2},
      {"kalvenor_polls_total{" + x + ",result=\"stopped\"}", 0},
      {"kalvenor_lines_received_total{" + x + "}", static_cast<double>(sums.received)},
      {"kalvenor_lines_invalid_total{" + x + "}", static_cast<double>(sums.invalid)},
      {"kalvenor_lines_dropped_total{" + x + "}", static_cast<double>(sums.dropped)},
      {"kalvenor_calls_delivered_total{" + x + "}", static_cast<double>(sums.delivered)},
      {"kalvenor_calls_stored_total{" + x + ",result=\"new\"}", static_cast<double>(sums.fresh)},
      {"kalvenor_calls_stored_total{" + x + ",result=\"already_stored\"}", static_cast<double>(sums.existing)},
      {"kalvenor_calls_stored_total{" + x + ",result=\"conflicting\"}", static_cast<double>(sums.conflicting)},
      {"kalvenor_calls_stored_total{" + x + ",result=\"refused\"}", 0},  // only a server's database refuses
      {"kalvenor_calls_stored_total{" + x + ",result=\"not_stored\"}", static_cast<double>(sums.not_stored)},
      {"kalvenor_calls_spooled_total{" + x + "}", static_cast<double>(sums.spooled)},
      {"kalvenor_calls_unspooled_total{" + x + "}", static_cast<double>(sums.unspooled)},
      // The last poll succeeded: nothing waits.
      {"kalvenor_spool_calls{" + x + "}", 0},
      {"kalvenor_spool_oldest_time_seconds{" + x + "}", 0},
      {"kalvenor_last_poll_http_status{" + x + "}", sums.last_http},
      {"kalvenor_last_poll_result{" + x + ",result=\"succeeded\"}", 1},
      {"kalvenor_last_poll_result{" + x + ",result=\"failed\"}", 0},
      {"kalvenor_last_poll_result{" + x + ",result=\"stopped\"}", 0},
  };
  for (const auto& [name, value] : expected) {
    // The presence of a sample is checked before it is read: operator[] would add a missing one as
    // 0, which would pass where 0 is expected and spoil the count of samples below.
    ASSERT_EQ(s.count(name), 1U) << name << "\n" << text;
    EXPECT_EQ(s[name], value) << name << "\n" << text << log;
  }
  EXPECT_EQ(sums.last_http, 200);
  // The three others are the duration, the end time and the time of the last success, checked next
  // because their values are not known beforehand. With the 20 in the table that makes 23, so an
  // unexpected sample fails here.
  EXPECT_EQ(s.size(), expected.size() + 3) << text;
  // The summary shows the duration to the hundredth.
  EXPECT_NEAR(s["kalvenor_last_poll_duration_seconds{" + x + "}"], sums.last_seconds, 0.0051) << text;
  const double end_time = s["kalvenor_last_poll_end_time_seconds{" + x + "}"];
  // The clock was read in whole seconds before and after the run, so the end of the last poll has
  // to lie between the two, both included.
  EXPECT_GE(end_time, static_cast<double>(before));
  EXPECT_LE(end_time, static_cast<double>(after));
  EXPECT_EQ(s["kalvenor_last_success_time_seconds{" + x + "}"], end_time);

  // A later run whose poll fails keeps the time of that success.
  kalvenor::testing::ClosedPort closed;
  // The same metrics file but another port, so the samples carry a new exchange label.
  std::vector<std::string> args = HostArgs(closed.port(), {"--once", "--metrics", metrics});
  EXPECT_EQ(RunHost(args), 1) << ReadFile(F("host.err"));
  EXPECT_EQ(Promtool(metrics, &said), 0) << said;
  std::map<std::string, double> again = Samples(ReadFile(metrics));
  const std::string y = "exchange=\"http://127.0.0.1:" + std::to_string(closed.port()) + "/\"";
  // The counters begin anew with each run: 1 failure, not the 2 of the first run plus 1.
  EXPECT_EQ(again["kalvenor_polls_total{" + y + ",result=\"failed\"}"], 1) << ReadFile(metrics);
  EXPECT_EQ(again["kalvenor_polls_total{" + y + ",result=\"succeeded\"}"], 0) << ReadFile(metrics);
  EXPECT_EQ(again["kalvenor_last_poll_http_status{" + y + "}"], 0) << ReadFile(metrics);
  // This run had no success of its own, so the time has to outlive the first process, and it
  // appears under the new label.
  EXPECT_EQ(again["kalvenor_last_success_time_seconds{" + y + "}"], end_time) << ReadFile(metrics);
}

TEST_F(HostMetrics, AMetricsFileThatCannotBeWrittenIsRefusedAtStart) {
  kalvenor::testing::ClosedPort closed;
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--metrics", F("missing/kalvenor.prom")})), 2);
  // The refusal names the temporary file beside the target, which cannot be created because its
  // folder does not exist.
  EXPECT_NE(ReadFile(F("host.err")).find("kalvenor.prom.tmp"), std::string::npos) << ReadFile(F("host.err"));
  // The start is refused before the log file is created, so standard error is the only place for
  // the message.
  EXPECT_FALSE(std::filesystem::exists(F("host.log")));
}

}  // namespace
}  // namespace kalvenor::host
