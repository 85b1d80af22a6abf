/*
 * Drives a ServiceStatusSink through one run with a single poll and checks what reaches the
 * service manager. The four notifier functions append to one shared list, so their order across
 * kinds is seen too.
 */
#include "host/collector/service/service_status_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvenor::host {
namespace {

// Global because the notifier is given plain functions, which can capture nothing; the test clears
// it before use.
std::vector<std::string> g_told;
void Ready() { g_told.push_back("ready"); }
void Alive() { g_told.push_back("alive"); }
void Status(const std::string& text) { g_told.push_back("status " + text); }
void Stopping() { g_told.push_back("stopping"); }

TEST(ServiceStatusSinkTest, TheManagerHearsReadyAliveEachSummaryAndStopping) {
  g_told.clear();
  ServiceStatusSink sink(ServiceNotifier{&Ready, &Alive, &Status, &Stopping});
  sink.RunStarting();
  sink.StopCheck();
  sink.PollStarted();
  sink.CallDelivered(DeliveredCall(CallRow{}));
  PollSummary summary;
  summary.line = "kalvenor-host: poll 1 succeeded: 0 lines received";
  sink.PollSummed(summary);
  sink.StopCheck();
  sink.RunEnding();
  // The whole list is compared: a message too many, a missing one or a changed order fails. The
  // summary line arrives unaltered.
  EXPECT_EQ(g_told, (std::vector<std::string>{"ready", "alive", "status kalvenor-host: poll 1 succeeded: 0 lines received",
                                               "alive", "stopping"}));
}

}  // namespace
}  // namespace kalvenor::host
