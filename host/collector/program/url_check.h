// The request URL checked at start: built from --server, --port and --path
// exactly as the module builds it, and given to libcurl's own URL parser, so
// that a URL libcurl would refuse at every poll is refused before the first.
#ifndef KALVENOR_HOST_URL_CHECK_H_
#define KALVENOR_HOST_URL_CHECK_H_

#include <string>

#include "host/reference/settings/options.h"

namespace kalvenor::host {

// The URL the module will ask libcurl for with these settings.
std::string RequestUrl(const Options& options);

// Empty when libcurl accepts RequestUrl(options); otherwise why not, with
// the URL in quotes (it holds no password: --server refuses user info).
std::string RequestUrlRefusal(const Options& options);

// libcurl's verdict on one URL, parsed as CURLOPT_URL parses it: empty when
// accepted, else libcurl's reason. One file per system: the POSIX host links
// libcurl, the Windows host asks the libcurl DLL that the module loaded.
std::string CurlUrlRefusal(const std::string& url);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_URL_CHECK_H_
