// Where the host's own lines go (the log): the one channel every part of the
// pipeline may speak through, so that a part can be tested with a recorder.
#ifndef KALVENOR_HOST_EVENTS_HOST_LINES_H_
#define KALVENOR_HOST_EVENTS_HOST_LINES_H_

#include <string_view>

namespace kalvenor::host {

class HostLines {
 public:
  virtual ~HostLines() = default;
  // One line of the host itself, UTF-8, written at once.
  virtual void HostMessage(std::string_view utf8_text) = 0;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EVENTS_HOST_LINES_H_
