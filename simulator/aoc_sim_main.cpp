// aoc-sim: the bundled AOC server for demos and tests. Prints its base URL as
// the first line on standard output, logs each request on standard error
// (never a credential) and runs until it is asked to stop, as kalvenor-host
// is (host/reference/system/stop_signal.h): SIGINT or SIGTERM; on Windows
// Ctrl+C, Ctrl+Break, closing the console or the system's shutdown.
#include <cstdio>
#include <string>
#include <vector>

#include "host/reference/system/command_line.h"
#include "host/reference/system/stop_signal.h"
#include "simulator/command_line.h"
#include "simulator/sim_server.h"

namespace {

using kalvenor::sim::RequestRecord;

// Bytes of the request target that are not printable ASCII show as "?".
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return out;
}

void LogRequest(const RequestRecord& request, int status) {
  std::fprintf(stderr, "aoc-sim: %s %s -> %d%s\n", Printable(request.method).c_str(),
               Printable(request.target).c_str(), status,
               request.authorized ? "" : " (no valid credentials)");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kalvenor::sim;
  CommandLine command_line = ParseCommandLine(kalvenor::host::CommandLineArguments(argc, argv));
  if (command_line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command_line.error.empty()) command_line.error = LoadCommandLineFiles(command_line);
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "aoc-sim: %s (see aoc-sim --help)\n", command_line.error.c_str());
    return 2;
  }

  // Before the URL is printed: a stop asked for as soon as it is seen is
  // taken.
  if (!kalvenor::host::InstallStopSignals(kalvenor::host::ReopenSignal::kNotTaken)) {
    std::fprintf(stderr, "aoc-sim: cannot install the signal handlers\n");
    return 1;
  }

  command_line.options.on_request = LogRequest;
  SimServer server(std::move(command_line.options));
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "aoc-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.BaseUrl().c_str());
  std::fflush(stdout);

  if (server.lines().empty()) {
    std::fprintf(stderr, "aoc-sim: serving %zu bytes\n", server.body().size());
  } else {
    int counts[3] = {0, 0, 0};
    for (const GeneratedLine& line : server.lines()) counts[static_cast<int>(line.outcome)] += 1;
    std::fprintf(stderr, "aoc-sim: serving %zu lines (%d valid, %d invalid, %d dropped), %zu bytes\n",
                 server.lines().size(), counts[0], counts[1], counts[2], server.body().size());
  }

  while (!kalvenor::host::StopSignalled()) kalvenor::host::PauseUnlessStopped(60000);
  std::fprintf(stderr, "aoc-sim: stopping on %s\n", kalvenor::host::StopCause());
  server.Stop();
  return 0;
}
