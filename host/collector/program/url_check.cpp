/*
 * Builds the request URL from the settings and turns a refusal by libcurl into a message that
 * names the options to change; an empty result means accepted.
 */
#include "host/collector/program/url_check.h"

#include "aoc_client/request_url.h"

namespace kalvenor::host {

std::string RequestUrl(const Options& options) {
  return BuildUrl(options.server, options.port, SplitPathAndPrefix(options.path).path);
}

std::string RequestUrlRefusal(const Options& options) {
  const std::string url = RequestUrl(options);
  const std::string reason = CurlUrlRefusal(url);
  if (reason.empty()) return reason;
  return "--server, --port and --path make the URL \"" + url + "\", which libcurl refuses: " + reason;
}

}  // namespace kalvenor::host
