// What the host says when the server answers a poll with a redirect, which
// the driver does not follow, or refuses its login (401).
#ifndef KALVENOR_HOST_PIPELINE_ANSWER_NOTE_H_
#define KALVENOR_HOST_PIPELINE_ANSWER_NOTE_H_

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

// What the host sent, for the note on a refused login; never the password.
struct LoginGiven {
  std::string user;           // empty: none
  std::string password_file;  // empty: the password came from KALVENOR_PASSWORD, if any
  bool with_password = false;
};

// The host's line for a poll answered with 401: the user and where the
// password came from, to check, and that a changed password needs a
// restart (it is read at start only).
std::string FormatUnauthorizedNote(const LoginGiven& login);

// Logs the note of a redirect or a refused login at the end of the poll,
// before its summary.
class AnswerNote final : public PollSink {
 public:
  AnswerNote(HostLines* log, std::string server, int port, LoginGiven login)
      : log_(log), server_(std::move(server)), port_(port), login_(std::move(login)) {}

  void PollStarted() override { status_ = 0; }
  void HttpStatus(int status, const std::string& location) override {
    status_ = status;
    location_ = location;
  }
  void FinishPoll(PollStats*, PollFailures*) override {
    if (status_ >= 300 && status_ < 400) log_->HostMessage(FormatRedirectNote(status_, location_, server_, port_));
    if (status_ == 401) log_->HostMessage(FormatUnauthorizedNote(login_));
    status_ = 0;
  }

 private:
  HostLines* log_;
  std::string server_;
  int port_;
  LoginGiven login_;
  int status_ = 0;
  std::string location_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PIPELINE_ANSWER_NOTE_H_
