// What the service manager hears of the run, as a sink of its events:
// ready before the first poll, alive at every stop check (the watchdog),
// each poll's summary as the status, stopping once the run ends. The calls
// go to service_notify.h unless a test puts its own in their place.
#ifndef KALVENOR_HOST_SERVICE_SERVICE_STATUS_SINK_H_
#define KALVENOR_HOST_SERVICE_SERVICE_STATUS_SINK_H_

#include <string>

#include "host/collector/service/service_notify.h"
#include "host/reference/events/poll_sink.h"

namespace kalvenor::host {

struct ServiceNotifier {
  void (*ready)() = &NotifyReady;
  void (*alive)() = &NotifyAlive;
  void (*status)(const std::string& text) = &NotifyStatus;
  void (*stopping)() = &NotifyStopping;
};

class ServiceStatusSink final : public PollSink {
 public:
  explicit ServiceStatusSink(const ServiceNotifier& notifier = ServiceNotifier()) : notifier_(notifier) {}

  void RunStarting() override { notifier_.ready(); }
  void StopCheck() override { notifier_.alive(); }
  void PollSummed(const PollSummary& summary) override { notifier_.status(summary.line); }
  void RunEnding() override { notifier_.stopping(); }

 private:
  ServiceNotifier notifier_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SERVICE_SERVICE_STATUS_SINK_H_
