// What the host says when the server answers a poll with a redirect, which
// the driver does not follow.
#ifndef KALVENOR_HOST_SESSION_REDIRECT_NOTE_H_
#define KALVENOR_HOST_SESSION_REDIRECT_NOTE_H_

#include <string>

namespace kalvenor::host {

// The host's line for a poll answered with a redirect (3xx): the status, the
// Location it carried, that redirects are not followed and which --server to
// set. A Location that is a path is taken on the server polled now (server
// and port as the host holds them).
std::string FormatRedirectNote(int status, const std::string& location, const std::string& server, int port);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_REDIRECT_NOTE_H_
