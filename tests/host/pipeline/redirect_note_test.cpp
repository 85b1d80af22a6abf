/*
 * Checks the text FormatRedirectNote builds from a status, a Location, the configured server and
 * its port. Each table row pairs a Location with the advice it must lead to, and one loop wraps
 * that advice in the fixed wording for status 301. An empty Location is checked apart, since its
 * whole sentence differs.
 */
#include "host/reference/pipeline/redirect_note.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvenor::host {
namespace {

TEST(RedirectNoteTest, NamesTheLocationAndTheServerToSet) {
  struct Case {
    std::string location;
    std::string server;
    int port;
    std::string advice;  // after "redirects are not followed: "
  };
  const std::string alone = " (without --port or --path beside it)";
  // A full URL is repeated as it came, upper-case scheme included. One leading slash joins the
  // path to the configured server and port; port 443 turns a bare aoc.example into https. Two
  // leading slashes name another host, so only the scheme is kept and no port is added. In the
  // last row "://" comes after a slash, so it marks no scheme.
  const Case cases[] = {
      {"http://new.example:8080/calls", "127.0.0.1", 80, "set --server http://new.example:8080/calls" + alone},
      {"HTTPS://new.example/", "https://old.example", 443, "set --server HTTPS://new.example/" + alone},
      {"/v2/calls", "127.0.0.1", 8080, "set --server http://127.0.0.1:8080/v2/calls" + alone},
      {"/v2", "aoc.example", 443, "set --server https://aoc.example:443/v2" + alone},
      {"/v2", "https://[::1]", 8443, "set --server https://[::1]:8443/v2" + alone},
      {"//other.example/v2", "https://aoc.example", 443, "set --server https://other.example/v2" + alone},
      {"v2/calls", "127.0.0.1", 80, "set --server to the address it names"},
      {"x/y://z", "127.0.0.1", 80, "set --server to the address it names"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRedirectNote(301, c.location, c.server, c.port),
              "kalvenor-host: the server answered HTTP 301 with Location: " + c.location +
                  "; redirects are not followed: " + c.advice)
        << "location " << c.location << " server " << c.server;
  }
  EXPECT_EQ(FormatRedirectNote(302, "", "127.0.0.1", 80),
            "kalvenor-host: the server answered HTTP 302 without a Location; redirects are not followed: ask the "
            "server's operator for its new address and set --server to it");
}

}  // namespace
}  // namespace kalvenor::host
