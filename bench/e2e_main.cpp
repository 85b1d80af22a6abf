// kalvenor-e2e-bench: whole polls through the loaded module against a local
// server, beside curl doing the same download, with the goals.
//
//   kalvenor-e2e-bench [--quick] [--client-core N] [--server-core N] [--module PATH] [--no-curl]
//                      [--part throughput|memory|long-line] [--memory-mib N]
//   kalvenor-e2e-bench poll --port P [--module PATH] [--host-library PATH]
//                                                        (one poll; used internally)
//   kalvenor-e2e-bench serve --lines N [--seconds S]     (only the server, for other clients)
//
// Every poll runs in a fresh process (so its peak memory is its own) pinned
// to the client core; the server runs in its own process on another core.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/host_beside_module.h"
#include "bench/module_poll.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/child_server.h"

namespace kalvenor::bench {
namespace {

using testing::ChildServer;
using testing::FixedSizeLines;
using testing::kFixedSizeLineBytes;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kWaitAfterPoll = 0.100;  // the driver waits 100 ms after every successful transfer
// The limit for one child run. A server must outlast the runs made against it, so the servers get
// their own limits as multiples of this one: 3600 s for a throughput row, which makes up to 12
// runs, 1800 s for a memory row and 900 s for a long line.
constexpr int kChildLimitSeconds = 900;
constexpr double kGoalLinesPerSecond = 1500000.0;
constexpr double kGoalMemoryMiB = 16.0;
constexpr double kGoalLinearity = 1.5;  // per-unit cost of the big body over the small one

// The body every GET of a row gets: whole call lines (CR LF each), or one
// line of bytes without a line end.
struct BodyPlan {
  enum Kind { kCallLines, kOneLine } kind = kCallLines;
  uint64_t count = 0;  // kCallLines: lines; kOneLine: bytes
  uint64_t Bytes() const { return kind == kCallLines ? count * kFixedSizeLineBytes : count; }
};

constexpr size_t kPatternLines = 4096;  // about 600 KiB of distinct lines
constexpr size_t kOneLineBlock = 1 << 20;

// The server's answer: a small pattern repeated, so that even a body of
// gigabytes costs the server only the pattern's memory; whole lines repeat
// cyclically (the line at index i is line i % 4096).
testing::ConnectionScript BodyScript(const BodyPlan& plan) {
  // A call-line total is a whole number of lines, so a body that ends partway through the pattern
  // still ends on a line break.
  return testing::ServeRepeated(plan.kind == BodyPlan::kCallLines ? FixedSizeLines(0, kPatternLines)
                                                                  : std::string(kOneLineBlock, 'x'),
                                plan.Bytes());
}

std::string Url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/calls"; }

// The server in a process of its own, pinned to `core` (< 0: anywhere), for
// at most `seconds_limit` seconds; stopped when the pointer goes. Null when
// it cannot start.
std::unique_ptr<ChildServer> StartBodyServer(const BodyPlan& plan, int core, int seconds_limit) {
  // A server that cannot start becomes a null pointer, so that the caller can mark the run as
  // failed and the program still goes on to print the goals.
  try {
    return std::make_unique<ChildServer>(BodyScript(plan), testing::kAnyNumberOfConnections,
                                         seconds_limit, core);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

// Serves in this process instead: prints "url URL" on standard output and
// answers until the time limit ends the process. Returns only on failure.
int ServeBody(const BodyPlan& plan, int seconds_limit) {
  testing::ServeHere(BodyScript(plan), seconds_limit, [](int port) {
    std::printf("url %s\n", Url(port).c_str());
    std::fflush(stdout);
  });
  return 1;
}

// The settings of a run. Main sets both core numbers to -1 together when pinning is not possible,
// and the servers may then run anywhere.
struct Options {
  bool quick = false;
  std::string part;        // only this part of the run: throughput, memory or long-line
  uint64_t memory_mib = 0;  // the large bodies of the memory part, 0 for the default
  bool curl = true;
  int client_core = 2;
  int server_core = 3;
  std::string module;
  std::string host_library;  // kalvenor-bench-host.so, for the host beside the module
};

// Where the host's callbacks live during a poll.
enum class HostPlace { kProgram, kBesideModule };

// What one poll reported; while ok is false the other figures stay 0. The two hwm figures are
// high-water marks in MiB, the second taken before Run, so their difference shows what Run added
// to the peak.
struct PollFigures {
  bool ok = false;
  double run_s = 0;      // Run alone
  double process_s = 0;  // the whole process: start, load, Run, exit
  double calls = 0;
  double traced = 0;
  double hwm_mib = 0;
  double hwm_before_mib = 0;
  int distance_bits = 0;  // of the host's trace callback from the module's code
};

// Starts this same program again in its poll mode and reads the figures from its output; only
// process_s is measured from outside, by RunChild.
PollFigures PollOnce(const Options& options, const ChildServer& server,
                     HostPlace place = HostPlace::kProgram) {
  PollFigures figures;
  std::vector<std::string> arguments = {SelfPath(), "poll", "--port", std::to_string(server.port()),
                                        "--module", options.module};
  if (place == HostPlace::kBesideModule) {
    arguments.push_back("--host-library");
    arguments.push_back(options.host_library);
  }
  const ChildResult child = RunChild(arguments, kChildLimitSeconds);
  const auto report = ParseReport(child.output);
  // A report without run_s counts as a failed poll even when the child exited with 0. The lookups
  // below rely on calls, traced and both hwm figures being there whenever run_s is; distance_bits
  // alone may be missing and then stays 0.
  if (!child.ok || report.count("run_s") == 0) return figures;
  figures.ok = true;
  figures.run_s = report.at("run_s");
  figures.process_s = child.seconds;
  figures.calls = report.at("calls");
  figures.traced = report.at("traced");
  figures.hwm_mib = report.at("hwm_kib") / 1024.0;
  figures.hwm_before_mib = report.at("hwm_before_kib") / 1024.0;
  if (report.count("distance_bits") != 0) {
    figures.distance_bits = static_cast<int>(report.at("distance_bits"));
  }
  return figures;
}

// The best (shortest) of `repeats` polls; peak memory is the largest seen.
PollFigures BestPoll(const Options& options, const ChildServer& server, int repeats,
                     HostPlace place = HostPlace::kProgram) {
  PollFigures best;
  for (int i = 0; i < repeats; ++i) {
    const PollFigures figures = PollOnce(options, server, place);
    if (!figures.ok) return figures;
    // The peak is worked out before best is replaced, as the copy would overwrite it. With 0.50 s
    // and 12 MiB first, then 0.45 s and 11 MiB, the result is 0.45 s and 12 MiB.
    const double peak = std::max(best.hwm_mib, figures.hwm_mib);
    if (!best.ok || figures.run_s < best.run_s) best = figures;
    best.hwm_mib = peak;
  }
  return best;
}

// The shortest of `repeats` runs of a shell command; its output in *output.
double BestCommand(const std::string& command, int repeats, std::string* output) {
  double best = -1;
  for (int i = 0; i < repeats; ++i) {
    // The shell is needed for the redirection and the pipe in the commands, and its start-up is
    // part of the measured time.
    const ChildResult child = RunChild({"/bin/sh", "-c", command}, kChildLimitSeconds);
    if (!child.ok) return -1;
    if (best < 0 || child.seconds < best) best = child.seconds;
    if (output != nullptr) *output = child.output;
  }
  return best;
}

bool HaveCurl() { return std::system("command -v curl >/dev/null 2>&1") == 0; }

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Collects the results of the parts for PrintGoals and the exit status. The starting values stand
// for "not measured" and fail their goals: 0 lines per second is too slow, a growth of -1 is not
// above 0, and the memory goals need memory_measured, since a growth of 0 MiB would otherwise
// pass.
struct Summary {
  bool failed = false;
  double lines_per_second = 0;
  double lines_per_second_beside = 0;  // the same poll, host callbacks beside the module
  bool memory_measured = false;
  double memory_growth_mib = 0;
  double single_line_growth_mib = 0;
  uint64_t big_body_mib = 0;
  double line_growth = -1;       // per-line cost, largest over middle body
  double long_line_growth = -1;  // per-MiB cost, longer over shorter single line
};

// One row of the throughput table.
void PrintThroughputRow(uint64_t lines, double mib, int repeats, const char* host,
                        const PollFigures& poll, double curl_s, double awk_s) {
  // The fixed wait swamps small bodies: 10000 lines in 0.105 s are about 95238 lines/s with it and
  // 2000000 without. The floor of 1e-9 keeps the divisor above 0 if Run takes no longer than the
  // wait.
  const double work_s = std::max(poll.run_s - kWaitAfterPoll, 1e-9);
  const std::string place = std::string(host) + " 2^" + std::to_string(poll.distance_bits);
  std::printf("%10llu %-11s %9.1f %4d %9.3f %11.0f %8.1f %13.0f %8.1f %9.3f",
              static_cast<unsigned long long>(lines), place.c_str(), mib, repeats, poll.run_s,
              static_cast<double>(lines) / poll.run_s, mib / poll.run_s,
              static_cast<double>(lines) / work_s, poll.hwm_mib, poll.process_s);
  // The times are -1 when the comparison was switched off or a command failed; one missing time
  // leaves out both.
  if (curl_s > 0 && awk_s > 0) {
    std::printf(" %8.3f %6.1f %9.3f %6.1f\n", curl_s, poll.process_s / curl_s, awk_s,
                poll.process_s / awk_s);
  } else {
    std::printf(" %8s %6s %9s %6s\n", "-", "-", "-", "-");
  }
}

void Throughput(const Options& options, Summary* summary) {
  // The code below takes the last two sizes by position as the middle and the largest body, so a
  // changed list must keep its sizes in rising order. In both lists these two are ten times apart.
  const std::vector<uint64_t> sizes = options.quick ? std::vector<uint64_t>{10000, 100000, 1000000}
                                                    : std::vector<uint64_t>{10000, 1000000, 10000000};
  std::printf(
      "\nThroughput: one whole poll per row (best of the repeats)\n"
      "%10s %-11s %9s %4s %9s %11s %8s %13s %8s %9s %8s %6s %9s %6s\n",
      "lines", "host", "body MiB", "runs", "Run s", "lines/s", "MiB/s", "lines/s -wait", "RSS MiB",
      "process s", "curl s", "ratio", "c|awk s", "ratio");
  double middle_per_line = 0;
  for (size_t row = 0; row < sizes.size(); ++row) {
    const uint64_t lines = sizes[row];
    const int repeats = 3;  // best of three: single runs on a shared machine vary widely
    BodyPlan plan{BodyPlan::kCallLines, lines};
    std::unique_ptr<ChildServer> server = StartBodyServer(plan, options.server_core, kChildLimitSeconds * 4);
    if (server == nullptr) {
      std::printf("cannot start the body server\n");
      summary->failed = true;
      return;
    }
    const PollFigures poll = BestPoll(options, *server, repeats);
    const PollFigures beside = poll.ok ? BestPoll(options, *server, repeats, HostPlace::kBesideModule)
                                       : PollFigures{};
    double curl_s = -1;
    double awk_s = -1;
    std::string awk_out;
    if (options.curl && poll.ok) {
      const std::string url = "'" + Url(server->port()) + "'";
      curl_s = BestCommand("curl -s -o /dev/null " + url, repeats, nullptr);
      awk_s = BestCommand("curl -s " + url + " | awk -F'|' '{n++} END {print n}'", repeats, &awk_out);
    }
    server.reset();
    bool lost = false;
    // A fast poll that loses data must not count, so both series have to deliver exactly the lines
    // served: for a body of 10000 lines, 9999 calls end the row here. The traced figure may be
    // larger than the body but not smaller.
    for (const PollFigures* figures : {&poll, &beside}) {
      lost = lost || !figures->ok || figures->calls != static_cast<double>(lines) ||
             figures->traced < static_cast<double>(plan.Bytes());
    }
    if (lost) {
      std::printf("%10llu poll failed or lost calls (delivered %.0f and %.0f of %llu)\n",
                  static_cast<unsigned long long>(lines), poll.calls, beside.calls,
                  static_cast<unsigned long long>(lines));
      // A failed row does not stop the larger ones. If it was the middle row, middle_per_line
      // stays 0 and the growth is left at -1, so that goal is missed.
      summary->failed = true;
      continue;
    }
    // The shell reports only awk's exit status for the pipeline, so a broken download shows up as
    // a wrong count. It is printed for the reader but does not fail the run.
    if (options.curl && std::strtoull(awk_out.c_str(), nullptr, 10) != lines) {
      std::printf("%10s the curl | awk pipeline counted %s", "", awk_out.c_str());
    }
    const double mib = static_cast<double>(plan.Bytes()) / kMiB;
    PrintThroughputRow(lines, mib, repeats, "program", poll, curl_s, awk_s);
    PrintThroughputRow(lines, mib, repeats, "beside", beside, curl_s, awk_s);
    // Left in, the wait would make the smaller body look dearer per line and hide a growth: 100 ms
    // spread over 1000000 lines is 0.1 microseconds a line, over 10000000 only 0.01.
    const double per_line = std::max(poll.run_s - kWaitAfterPoll, 1e-9) / static_cast<double>(lines);
    if (row == sizes.size() - 2) middle_per_line = per_line;
    if (row == sizes.size() - 1) {
      summary->lines_per_second = static_cast<double>(lines) / poll.run_s;
      summary->lines_per_second_beside = static_cast<double>(lines) / beside.run_s;
      if (middle_per_line > 0) summary->line_growth = per_line / middle_per_line;
    }
  }
  std::printf(
      "Run s: the export Run, one poll, including the 100 ms wait the driver makes after a\n"
      "successful transfer; lines/s -wait leaves that wait out. ratio: poll process time over\n"
      "the command's time (both whole processes on the client core; curl and awk share it).\n"
      "host: where the do-nothing host's callbacks live, and how far (2^N bytes) its trace\n"
      "callback lies from the module: \"program\" in this program, as in a 64-bit host\n"
      "executable; \"beside\" in kalvenor-bench-host.so, loaded right after the module, as\n"
      "in a host whose callbacks are in a library. The trace makes one call\n"
      "for every received byte; on some processors such calls cost more into the program.\n");
}

void Memory(const Options& options, Summary* summary) {
  // --memory-mib wins over --quick; 0, its default, selects 256 MiB for a quick run and 2048
  // otherwise.
  const uint64_t big_mib = options.memory_mib > 0 ? options.memory_mib : options.quick ? 256 : 2048;
  summary->big_body_mib = big_mib;
  std::printf("\nPeak memory: 1 MiB body against a %llu MiB body of lines and a %llu MiB single line "
              "(goal: within %.0f MiB)\n",
              static_cast<unsigned long long>(big_mib), static_cast<unsigned long long>(big_mib),
              kGoalMemoryMiB);
  // The first row is the baseline that the other two are compared with, so the order matters. The
  // division rounds down to whole lines, so a body of lines may be slightly smaller than the size
  // it is named for.
  const struct {
    const char* what;
    BodyPlan plan;
  } rows[] = {
      {"body of lines", BodyPlan{BodyPlan::kCallLines, (uint64_t{1} << 20) / kFixedSizeLineBytes}},
      {"body of lines", BodyPlan{BodyPlan::kCallLines, (big_mib << 20) / kFixedSizeLineBytes}},
      {"single line", BodyPlan{BodyPlan::kOneLine, big_mib << 20}},
  };
  double hwm[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const BodyPlan& plan = rows[i].plan;
    const double mib = static_cast<double>(plan.Bytes()) / kMiB;
    std::unique_ptr<ChildServer> server = StartBodyServer(plan, options.server_core, kChildLimitSeconds * 2);
    const PollFigures poll = server != nullptr ? PollOnce(options, *server) : PollFigures{};
    server.reset();
    // A single line that long is not a call.
    const double calls = plan.kind == BodyPlan::kCallLines ? static_cast<double>(plan.count) : 0.0;
    if (!poll.ok || poll.calls != calls) {
      std::printf("  %7.1f MiB %s: poll failed\n", mib, rows[i].what);
      summary->failed = true;
      return;
    }
    hwm[i] = poll.hwm_mib;
    std::printf("  %7.1f MiB %-13s: %9.0f calls, Run %.3f s, peak RSS %.1f MiB (%.1f MiB before Run)\n",
                mib, rows[i].what, poll.calls, poll.run_s, poll.hwm_mib, poll.hwm_before_mib);
  }
  // What a process needs however small the body is part of each peak and cancels out: 14 MiB for
  // the big body against 9 MiB for the small one is a growth of 5 MiB, within the goal of 16.
  summary->memory_growth_mib = hwm[1] - hwm[0];
  summary->single_line_growth_mib = hwm[2] - hwm[0];
  // Reached only when the three rows have succeeded; an early return leaves it false and both
  // memory goals missed.
  summary->memory_measured = true;
  std::printf("  growth, body of lines %.1f MiB: %s; single line %.1f MiB: %s\n", summary->memory_growth_mib,
              Verdict(summary->memory_growth_mib <= kGoalMemoryMiB), summary->single_line_growth_mib,
              Verdict(summary->single_line_growth_mib <= kGoalMemoryMiB));
}

void LongLine(const Options& options, Summary* summary) {
  // The longer line is four times the shorter in both modes. If the work grew with the square of
  // the length, the cost per MiB would come out near 4 times as high, far above the goal of 1.5;
  // linear work gives about 1.
  const uint64_t mibs[2] = {options.quick ? 4u : 16u, options.quick ? 16u : 64u};
  std::printf("\nOne line without a line break: cost per MiB should not grow with the line\n");
  double per_mib[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    BodyPlan plan{BodyPlan::kOneLine, mibs[i] << 20};
    std::unique_ptr<ChildServer> server = StartBodyServer(plan, options.server_core, kChildLimitSeconds);
    const PollFigures poll = server != nullptr ? BestPoll(options, *server, 2) : PollFigures{};
    server.reset();
    if (!poll.ok) {
      std::printf("  %llu MiB line: poll failed\n", static_cast<unsigned long long>(mibs[i]));
      summary->failed = true;
      return;
    }
    // With the 100 ms left in, the wait alone would add 6.25 ms per MiB at 16 MiB but only about
    // 1.56 at 64, and pull the ratio down. The floor also keeps the divisor of the ratio above 0.
    per_mib[i] = std::max(poll.run_s - kWaitAfterPoll, 1e-9) / static_cast<double>(mibs[i]);
    std::printf("  %3llu MiB line: Run %.3f s, %.2f ms per MiB, peak RSS %.1f MiB\n",
                static_cast<unsigned long long>(mibs[i]), poll.run_s, per_mib[i] * 1000, poll.hwm_mib);
  }
  summary->long_line_growth = per_mib[1] / per_mib[0];
  std::printf("  cost per MiB, %llu over %llu MiB: %.2f\n", static_cast<unsigned long long>(mibs[1]),
              static_cast<unsigned long long>(mibs[0]), summary->long_line_growth);
}

// Sets the measured figures beside their goals. With --part, the parts left out keep their
// starting values in the summary, so their goals read as MISSED although nothing was measured.
void PrintGoals(const Summary& summary) {
  std::printf("\nGoals\n");
  std::printf("  lines per second through a whole poll, largest body: %.0f (goal %.0f): %s\n",
              summary.lines_per_second, kGoalLinesPerSecond,
              Verdict(summary.lines_per_second >= kGoalLinesPerSecond));
  std::printf("    the same with the host's callbacks beside the module: %.0f (goal %.0f): %s\n",
              summary.lines_per_second_beside, kGoalLinesPerSecond,
              Verdict(summary.lines_per_second_beside >= kGoalLinesPerSecond));
  std::printf("  peak memory growth, 1 MiB to %llu MiB body: %.1f MiB (goal %.0f): %s\n",
              static_cast<unsigned long long>(summary.big_body_mib), summary.memory_growth_mib,
              kGoalMemoryMiB,
              Verdict(summary.memory_measured && summary.memory_growth_mib <= kGoalMemoryMiB));
  std::printf("  peak memory growth, 1 MiB body to one %llu MiB line: %.1f MiB (goal %.0f): %s\n",
              static_cast<unsigned long long>(summary.big_body_mib), summary.single_line_growth_mib,
              kGoalMemoryMiB,
              Verdict(summary.memory_measured && summary.single_line_growth_mib <= kGoalMemoryMiB));
  std::printf("  cost per line, largest over middle body: %.2f (goal at most %.1f): %s\n",
              summary.line_growth, kGoalLinearity,
              Verdict(summary.line_growth > 0 && summary.line_growth <= kGoalLinearity));
  std::printf("  cost per MiB of one line, long over short: %.2f (goal at most %.1f): %s\n",
              summary.long_line_growth, kGoalLinearity,
              Verdict(summary.long_line_growth > 0 && summary.long_line_growth <= kGoalLinearity));
  std::printf("  many 1-byte pieces: see BM_WriteFunc_tiny_pieces (its BigO fit) in the hot paths\n");
}

// A file that is built beside this program.
std::string BesideSelf(const char* file) {
  // Keeps the path up to and including its last slash: /opt/bench/run gives /opt/bench/ plus the
  // file name. If there is no slash, rfind gives npos, npos + 1 wraps to 0 and the bare file name
  // remains.
  const std::string self = SelfPath();
  return self.substr(0, self.rfind('/') + 1) + file;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kalvenor-e2e-bench [--quick] [--no-curl] [--client-core N] [--server-core N] "
               "[--module PATH]\n"
               "                          [--part throughput|memory|long-line] [--memory-mib N]\n"
               "       kalvenor-e2e-bench poll --port P [--module PATH] [--host-library PATH]\n"
               "       kalvenor-e2e-bench serve --lines N [--seconds S]\n");
  return 2;
}

int Main(int argc, char** argv) {
  Options options;
  // These defaults come before the arguments are read. --module replaces the first, but
  // --host-library goes to poll_host_library, which only poll mode uses; the bench itself passes
  // on the library beside this program.
  options.module = BesideSelf("Kalvenor.so");
  options.host_library = BesideSelf(kHostBesideModuleFile);
  std::string poll_host_library;
  bool poll = false;
  bool serve = false;
  uint64_t lines = 0;
  int seconds = 600;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails this test in its branch and ends in the
    // usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "poll") {
      poll = true;
    } else if (arg == "serve") {
      serve = true;
    } else if (arg == "--lines" && has_value) {
      lines = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seconds" && has_value) {
      seconds = std::atoi(argv[++i]);
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--part" && has_value) {
      options.part = argv[++i];
    } else if (arg == "--memory-mib" && has_value) {
      options.memory_mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--no-curl") {
      options.curl = false;
    } else if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--module" && has_value) {
      options.module = argv[++i];
    } else if (arg == "--host-library" && has_value) {
      poll_host_library = argv[++i];
    } else if (arg == "--client-core" && has_value) {
      options.client_core = std::atoi(argv[++i]);
    } else if (arg == "--server-core" && has_value) {
      options.server_core = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // Poll mode returns before any pinning: the child inherits the affinity of the bench that
  // started it and so runs on the client core.
  if (poll) return port > 0 ? ModulePollMain(options.module, poll_host_library, port) : Usage();
  if (serve) {
    return lines > 0 && seconds > 0 ? ServeBody(BodyPlan{BodyPlan::kCallLines, lines}, seconds) : Usage();
  }

  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Pinning this process also pins the polls, curl and awk, which inherit it; the servers are
  // given their own core. With one core, or when the client core is refused, both numbers become
  // -1, since pinning only the server would not keep the two apart.
  if (cores < 2 || !PinToCore(options.client_core)) {
    options.client_core = -1;
    options.server_core = -1;
  }
  if (options.curl && !HaveCurl()) {
    std::printf("curl not found: the comparison with curl is left out\n");
    options.curl = false;
  }
  std::printf("kalvenor-e2e-bench: module %s\n", options.module.c_str());
  std::printf("cores online: %ld; client (poll, curl, awk) on core %d, server on core %d%s\n", cores,
              options.client_core, options.server_core,
              options.client_core < 0 ? " (not pinned)" : "");
  std::printf("body: generated AOC call lines of %zu bytes (CR LF included), served over 127.0.0.1\n",
              kFixedSizeLineBytes);
  std::fflush(stdout);

  Summary summary;
  const bool all = options.part.empty();
  if (all || options.part == "throughput") Throughput(options, &summary);
  std::fflush(stdout);
  if (all || options.part == "memory") Memory(options, &summary);
  std::fflush(stdout);
  if (all || options.part == "long-line") LongLine(options, &summary);
  PrintGoals(summary);
  // Only a failed server or poll gives 1; a missed goal is printed but leaves the status at 0, and
  // wrong arguments give 2.
  return summary.failed ? 1 : 0;
}

}  // namespace
}  // namespace kalvenor::bench

int main(int argc, char** argv) { return kalvenor::bench::Main(argc, argv); }
