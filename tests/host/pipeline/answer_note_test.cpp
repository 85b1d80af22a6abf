/*
 * Checks the advice the host logs when a server redirects or refuses the login. The two formatting
 * functions are tested on their own first. Then an AnswerNote is taken through whole polls:
 * PollStarted, the HTTP status if one came, and FinishPoll, after which the recorded lines must
 * hold the matching note or nothing.
 */
#include "host/reference/pipeline/answer_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/support/recording_sink.h"

namespace kalvenor::host {
namespace {

TEST(AnswerNoteTest, ARedirectNamesTheLocationAndTheServerToSet) {
  struct Case {
    std::string location;
    std::string server;
    int port;
    std::string advice;  // after "redirects are not followed: "
  };
  // A complete address already carries its port and path, so the advice warns against giving those
  // options as well.
  const std::string alone = " (without --port or --path beside it)";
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

// A refused login names what to check, never the password, and that a
// new password needs a restart.
TEST(AnswerNoteTest, ARefusedLoginNamesTheUserAndWhereThePasswordCameFrom) {
  const std::string head = "kalvenor-host: the server answered HTTP 401 (Unauthorized): it refused the login; check ";
  const std::string tail = "; the password is read at start only: restart the host after changing it";
  struct Case {
    LoginGiven login;
    std::string expected;  // between head and tail
  };
  // The second member is the password file's path. When it is empty but a password was given, the
  // note names the environment variable; with neither, it lists the options to use.
  const Case cases[] = {
      {{"ana", "/etc/kalvenor/password", true}, "the user ana and the password in /etc/kalvenor/password"},
      {{"ana", "", true}, "the user ana and the password in KALVENOR_PASSWORD"},
      {{"", "", false},
       "the user (none was given: --user NAME) and the password (none was given: --password-file FILE or "
       "KALVENOR_PASSWORD)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUnauthorizedNote(c.login), head + c.expected + tail);
}

// The sink says the note that fits the poll's answer, once, before the
// summary (at the poll's work), and nothing for any other answer.
TEST(AnswerNoteTest, TheSinkNotesARedirectOrARefusedLoginOnly) {
  testing::RecordingLines lines;
  PollFailures failures(&lines);
  // Here pw is the name of a password file, as the note prints it, not a password. One object
  // serves all the cases, so nothing may carry over from one poll to the next.
  AnswerNote note(&lines, "127.0.0.1", 8080, LoginGiven{"ana", "pw", true});
  struct Case {
    int status;
    std::string expected;  // empty: no line
  };
  // 403 and 404 are failures as well, but neither gets a note: only the redirect and 401 do.
  const Case cases[] = {
      {200, ""},
      {0, ""},
      {404, ""},
      {403, ""},
      {301, FormatRedirectNote(301, "/v2", "127.0.0.1", 8080)},
      {401, FormatUnauthorizedNote(LoginGiven{"ana", "pw", true})},
  };
  for (const Case& c : cases) {
    lines.lines.clear();
    note.PollStarted();
    // Status 0 stands for a poll in which no answer came, so the sink is never told of a status.
    if (c.status != 0) note.HttpStatus(c.status, "/v2");
    PollStats stats;
    note.FinishPoll(&stats, &failures);
    EXPECT_EQ(lines.lines, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
        << "HTTP " << c.status;
  }
}

}  // namespace
}  // namespace kalvenor::host
