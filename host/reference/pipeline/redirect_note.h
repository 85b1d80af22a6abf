// What the host says when the server answers a poll with a redirect, which
// the driver does not follow.
#ifndef KALVENOR_HOST_PIPELINE_REDIRECT_NOTE_H_
#define KALVENOR_HOST_PIPELINE_REDIRECT_NOTE_H_

#include <string>
#include <utility>

#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"

namespace kalvenor::host {

// The host's line for a poll answered with a redirect (3xx): the status, the
// Location it carried, that redirects are not followed and which --server to
// set. A Location that is a path is taken on the server polled now (server
// and port as the host holds them).
std::string FormatRedirectNote(int status, const std::string& location, const std::string& server, int port);

// Logs the note at the end of a poll answered with a redirect, before its
// summary.
class RedirectNote final : public PollSink {
 public:
  RedirectNote(HostLines* log, std::string server, int port) : log_(log), server_(std::move(server)), port_(port) {}

  void PollStarted() override { status_ = 0; }
  void HttpStatus(int status, const std::string& location) override {
    status_ = status;
    location_ = location;
  }
  void FinishPoll(PollStats*, PollFailures*) override {
    if (status_ >= 300 && status_ < 400) log_->HostMessage(FormatRedirectNote(status_, location_, server_, port_));
    status_ = 0;
  }

 private:
  HostLines* log_;
  std::string server_;
  int port_;
  int status_ = 0;
  std::string location_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PIPELINE_REDIRECT_NOTE_H_
