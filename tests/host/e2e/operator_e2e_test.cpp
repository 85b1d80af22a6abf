// kalvenor-host as an operator meets its edges: empty and pasted settings,
// a URL that libcurl refuses, refusals that must leave nothing behind, a
// password file with a byte-order mark, spreadsheet formulas in the calls,
// files deleted or moved while the host runs, a database hard-linked, moved
// away or replaced, and its closing line. Real files and real processes, as
// the other end-to-end tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"

namespace kalvenor::host {
namespace {

// The names in the test's folder, but the host's own standard output and
// error and the simulator's.
std::set<std::string> FilesIn(const std::string& folder) {
  // A set keeps the names in byte order, whatever order the directory gives them in, so two
  // listings can be compared as text. The iterator does not descend: a subfolder counts as one
  // name.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "host.out" && name != "host.err" && name != "sim.out" && name != "sim.err") names.insert(name);
  }
  return names;
}

// Each name is followed by a space, the last one too. No names give "", and an expected list has
// to end with a space, as in "a.csv a.db ".
std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// Counts occurrences that do not overlap: each search goes on behind the whole of the last match.
// The part must not be empty, since an empty one is found again at the same place and the loop
// would not end.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Adds nothing to the fixture; TEST_F takes the suite's name from the class, so these tests are
// reported and filtered apart from the others.
class HostAtItsEdges : public HostEndToEnd {};

TEST_F(HostAtItsEdges, AnEmptyValueIsRefusedWithStatusTwoAndNoFile) {
  const ClosedPort closed;
  for (const char* name : {"--db", "--calls", "--log", "--trace", "--module", "--password-file", "--user", "--path",
                           "--server"}) {
    // The other files are named too: none of them may be made.
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(closed.port()), "--once",
                                     "--db", F("a.db"), "--calls", F("a.csv"), "--log", F("a.log")};
    // The option under test comes last. For --db, --calls, --log and --server it repeats one given
    // above with a good value, so the empty value must be refused even where an earlier one would
    // do.
    args.push_back(name);
    args.push_back("");
    // Status 2 is a refusal at set-up. A host that got as far as a failed poll would end with 1,
    // so the exact status tells the two apart.
    EXPECT_EQ(RunHost(args), 2) << name << ": " << ReadFile(F("host.err"));
    EXPECT_NE(ReadFile(F("host.err")).find(std::string(name) + " needs a value"), std::string::npos)
        << name << ": " << ReadFile(F("host.err"));
    EXPECT_EQ(Names(FilesIn(F(""))), "") << name;
  }
  // As "--db=".
  EXPECT_EQ(RunHost({"--server", "127.0.0.1", "--once", "--db="}), 2);
  // The loop checks the message only as far as "needs a value"; here the rest of it is checked for
  // one option, with the value's name.
  EXPECT_NE(ReadFile(F("host.err")).find("--db needs a value DB, not an empty one"), std::string::npos)
      << ReadFile(F("host.err"));
}

TEST_F(HostAtItsEdges, AUrlThatLibcurlWouldRefuseIsRefusedAtStart) {
  const ClosedPort closed;
  const std::string port = std::to_string(closed.port());
  struct Case {
    std::vector<std::string> args;
    // Searched for within standard error. The parts that end in "refuses: " stop before the
    // reason, so its wording is not pinned.
    std::string message_part;
  };
  // One mistyped scheme, then a space at the end of the URL, in the path, and in a path with more
  // behind it. In the last case the closing quote comes straight after "/a b", so the message must
  // show the URL without "&prefix=385".
  const Case cases[] = {
      {{"--server", "http//127.0.0.1:" + port}, "--server: the scheme is mistyped; write http:// or https://"},
      {{"--server", "http://127.0.0.1:" + port + "/ "},
       "make the URL \"http://127.0.0.1:" + port + "/ \", which libcurl refuses: "},
      {{"--server", "127.0.0.1", "--port", port, "--path", "/a b"},
       "make the URL \"http://127.0.0.1:" + port + "/a b\", which libcurl refuses: "},
      {{"--server", "127.0.0.1", "--port", port, "--path", "/a b&prefix=385"},
       "make the URL \"http://127.0.0.1:" + port + "/a b\", which libcurl refuses: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // All four output files are asked for, so one opened before the URL was checked would show up
    // in the folder below.
    args.insert(args.end(), {"--once", "--db", F("a.db"), "--calls", F("a.csv"), "--log", F("a.log"), "--trace",
                             F("a.bin")});
    EXPECT_EQ(RunHost(args), 2) << c.message_part << ": " << ReadFile(F("host.err"));
    EXPECT_NE(ReadFile(F("host.err")).find(c.message_part), std::string::npos)
        << c.message_part << " in: " << ReadFile(F("host.err"));
    EXPECT_EQ(Names(FilesIn(F(""))), "") << c.message_part;
  }
}

// Two refusals of the same kind, a file in a folder that does not exist, from two starting points:
// first with an empty folder, then with the files of an earlier run in place. What the refused run
// made has to go; what stood there before has to stay.
TEST_F(HostAtItsEdges, ARefusalAfterSomeFilesWereOpenedRemovesOnlyThoseItMade) {
  const ClosedPort closed;
  // Nothing stood there: the database, its lock and the log go again.
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", F("a.db"), "--calls", F("absent/a.csv")})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("cannot open the calls file " + F("absent/a.csv")), std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(Names(FilesIn(F(""))), "") << "left behind";

  // A run that made them: they stay through a later refusal, with their content.
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", F("a.db"), "--calls", F("a.csv")})), 1)
      << ReadFile(F("host.err"));
  // Kept from before the refused run, to tell a file left alone from one removed and made again
  // under the same name.
  const std::string log = ReadFile(F("host.log"));
  const std::string csv = ReadFile(F("a.csv"));
  // The run ended with status 1, a failed poll, and not with a refusal, so its files remain. This
  // list is what the refused run below must leave unchanged.
  ASSERT_EQ(Names(FilesIn(F(""))), "a.csv a.db a.db.lock a.db.spool a.db.spool.lock host.log ");
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", F("a.db"), "--calls", F("a.csv"), "--trace",
                                             F("absent/t.bin")})),
            2);
  EXPECT_EQ(Names(FilesIn(F(""))), "a.csv a.db a.db.lock a.db.spool a.db.spool.lock host.log ");
  EXPECT_EQ(ReadFile(F("a.csv")), csv);
  // Only the beginning is compared, as the refused run may add lines of its own to the log. The
  // calls file above has to be the same to the byte.
  EXPECT_EQ(ReadFile(F("host.log")).rfind(log, 0), 0U) << "the log was cut";
}

// One password file, as Notepad saves it (a UTF-8 byte-order mark and CR
// LF), given to both programs: both read it with the same function, so the
// host's one poll is let in.
TEST_F(HostAtItsEdges, OnePasswordFileWithAByteOrderMarkServesTheSimulatorAndTheHost) {
  // One call of 5 minutes and 7 seconds, 13:45:30 to 13:50:37, which the duration "5:07" agrees
  // with. It is the one line and one call that the summary below counts.
  WriteFile(F("body.txt"), Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "014567890", "385911234567", "false",
                                "5:07", "12,50") +
                               "\r\n");
  WriteFile(F("notepad.pw"), "\xEF\xBB\xBF" + kPassword + "\r\n");
  const int port = StartSim({"--body", F("body.txt"), "--user", "ana", "--password-file", F("notepad.pw")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--user", "ana", "--password-file", F("notepad.pw")})), 0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 1 lines received, 1 calls delivered"), std::string::npos)
      << log;
  // The summary alone would not tell whether a request had been turned away before one was let in,
  // so both programs' logs are searched for that.
  EXPECT_EQ(log.find("HTTP 401"), std::string::npos) << log;
  const std::string sim_log = ReadFile(F("sim.err"));
  EXPECT_NE(sim_log.find("aoc-sim: GET / -> 200\n"), std::string::npos) << sim_log;
  EXPECT_EQ(sim_log.find("no valid credentials"), std::string::npos) << sim_log;
}

TEST_F(HostAtItsEdges, FormulasReachTheCsvNeutralisedAndTheDatabaseAsReceived) {
  struct Case {
    std::string number;
    std::string called;
    std::string csv_number;  // as a CSV field
    std::string csv_called;
  };
  // A field that starts with =, @ or - gets an apostrophe in front, which makes a spreadsheet take
  // it as text; the two phone numbers with a leading + stay as they are. The apostrophe goes in
  // before the CSV quoting: the HYPERLINK value holds commas and quotes, so it is wrapped in
  // quotes with the inner ones doubled, and the apostrophe stands inside the wrapping.
  const Case cases[] = {
      {"=1+1", "=HYPERLINK(\"http://x.example/?q\",\"click\")", "'=1+1",
       "\"'=HYPERLINK(\"\"http://x.example/?q\"\",\"\"click\"\")\""},
      {"@SUM(1+1)", "-2+3", "'@SUM(1+1)", "'-2+3"},
      {"+385911234567", "+385 1 2345", "+385911234567", "+385 1 2345"},
  };
  std::string body;
  // Each call gets a minute of its own, 13:10, 13:11 and 13:12, which ties a row to its case.
  // Starting at 10 keeps the minute at two digits without padding.
  int minute = 10;
  for (const Case& c : cases) {
    const std::string start = std::string("2024-02-29 13:") + std::to_string(minute++) + ":00";
    // Here the called number comes before the calling one, the reverse of the CSV and the database
    // rows. The end time is empty, so the 60 seconds expected below come from the duration "1", a
    // minute. The price "1,00" is expected as 1 in the CSV and as 1.0 in the database.
    body += Line(start, "", c.called, c.number, "false", "1", "1,00") + "\r\n";
  }
  WriteFile(F("body.txt"), body);
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", F("calls.db"), "--calls", F("calls.csv")})), 0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string csv = ReadFile(F("calls.csv"));
  const std::vector<std::string> rows = DbRows(F("calls.db"));
  // Back to the first minute, so that this loop builds the same start times as the one that wrote
  // the body.
  minute = 10;
  for (const Case& c : cases) {
    const std::string start = std::string("2024-02-29 13:") + std::to_string(minute++) + ":00";
    // The line ends on both sides make this match a whole row, not a part of one. The first row
    // has the header's line end before it.
    EXPECT_NE(csv.find("\r\n" + start + ",60," + c.csv_number + "," + c.csv_called + ",1\r\n"), std::string::npos)
        << c.number << "\n" << csv;
    const std::string stored = c.number + "|" + c.called + "|" + start + "|60|1.0";  // a minute
    // The row must match in full, with no apostrophe added; the order of the rows does not matter.
    EXPECT_NE(std::find(rows.begin(), rows.end(), stored), rows.end()) << stored;
  }
}

TEST_F(HostAtItsEdges, FilesDeletedOrMovedWhileTheHostRunsAreMadeAnewAtTheNextPoll) {
  // Both shares are set to 0 so that each poll yields exactly four calls, which the count of rows
  // further down relies on.
  const int port = StartSim({"--calls", "4", "--seed", "3", "--invalid-share", "0", "--dropped-share", "0"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--interval", "0", "--tick-ms", "200", "--calls", F("calls.csv"), "--trace",
                                        F("trace.bin")}));
  // The first poll has to be over before the files are touched: the rename and the unlinks below
  // fail the test if a file is not there yet.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 succeeded", milliseconds(10000)))
      << ReadFile(F("host.err"));
  // The log moved away, the calls file and the trace deleted: no SIGHUP.
  ASSERT_EQ(std::rename(F("host.log").c_str(), F("old.log").c_str()), 0);
  // Unlinking takes away the name only. A descriptor the host holds stays valid and writes to it
  // still succeed, so the loss shows only when the name is looked up.
  ASSERT_EQ(::unlink(F("calls.csv").c_str()), 0);
  ASSERT_EQ(::unlink(F("trace.bin").c_str()), 0);
  // One line names the three files twice, in the order log, trace, calls: first as gone, then as
  // reopened.
  const std::string reopened = "kalvenor-host: the log file " + F("host.log") + ", the trace file " + F("trace.bin") +
                               ", the calls file " + F("calls.csv") +
                               " no longer stands under its name (deleted, moved or replaced): reopened the log file " +
                               F("host.log") + ", the trace file " + F("trace.bin") + ", the calls file " +
                               F("calls.csv") + "\n";
  ASSERT_TRUE(testing::WaitForText(F("host.log"), reopened, milliseconds(10000)))
      << ReadFile(F("host.log")) << ReadFile(F("old.log")) << ReadFile(F("host.err"));
  // The first poll's summary went to the log that was moved away, so "succeeded" in the new one
  // belongs to a poll that ended after the reopening.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "succeeded", milliseconds(10000))) << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(ReadFile(F("old.log")).find("reopened"), std::string::npos) << ReadFile(F("old.log"));
  // The new calls file holds whole polls of four calls under its header.
  const std::string csv = ReadFile(F("calls.csv"));
  std::vector<std::string> keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(csv, &keys, &problem)) << problem << "\n" << csv;
  EXPECT_EQ(csv.rfind("start,duration_s,number,called,amount\r\n", 0), 0U) << csv;
  EXPECT_GE(keys.size(), 4U) << csv;
  // Two polls give 8 rows, three give 12. Any other remainder would mean a poll split between the
  // deleted file and the new one, or cut short.
  EXPECT_EQ(keys.size() % 4, 0U) << csv;
  EXPECT_NE(ReadFile(F("trace.bin")).find("GET /"), std::string::npos);
  // A file that stays where it is is never reopened.
  EXPECT_EQ(ReadFile(F("host.log")).find("no longer stands", ReadFile(F("host.log")).find(reopened) + reopened.size()),
            std::string::npos)
      << ReadFile(F("host.log"));
}

TEST_F(HostAtItsEdges, TheHostSaysWhyItEnded) {
  const int port = StartSim({"--calls", "2", "--seed", "3", "--invalid-share", "0", "--dropped-share", "0"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "2"})), 0) << ReadFile(F("host.err"));
  // The space in front stands between the line's stamp and its text.
  EXPECT_NE(ReadFile(F("host.log")).find(" kalvenor-host: stopped after 2 polls, as many as asked for; exit status 0\n"),
            std::string::npos)
      << ReadFile(F("host.log"));

  const ClosedPort closed;
  ASSERT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--log", F("failed.log")})), 1);
  EXPECT_NE(ReadFile(F("failed.log")).find(" kalvenor-host: stopped after 1 poll, as many as asked for (1 failed); "
                                           "exit status 1\n"),
            std::string::npos)
      << ReadFile(F("failed.log"));

  // Neither --once nor --polls is given, so this host runs until the signal.
  auto host = StartHost(HostArgs(port, {"--log", F("int.log")}));
  ASSERT_TRUE(testing::WaitForText(F("int.log"), "kalvenor-host: poll 1 succeeded", milliseconds(10000)));
  host->Signal(SIGINT);
  EXPECT_EQ(host->Wait(milliseconds(10000)), 0);
  const std::string log = ReadFile(F("int.log"));
  // How many polls fit in before the signal is not known, so they are counted in the log. The
  // space after "poll" keeps the closing line's "1 poll;" or "3 polls;" out of the count.
  const size_t polls = Count(log, "kalvenor-host: poll ");
  const std::string closing = std::string(" kalvenor-host: stopped by SIGINT after ") + std::to_string(polls) +
                              (polls == 1 ? " poll" : " polls") + "; exit status 0\n";
  // Without this check a log shorter than the closing line would make the unsigned subtraction
  // below wrap, and substr would throw.
  ASSERT_GE(log.size(), closing.size());
  EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << "the last line\n" << log;
}

TEST_F(HostAtItsEdges, AHardLinkToAHeldDatabaseIsRefusedAndLeavesNoFile) {
  // The stalled server keeps the first host inside its poll, so it still holds the database when
  // the second one starts.
  const int port = StartSim({"--stall"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto first = StartHost(HostArgs(port, {"--db", F("calls.db")}));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "Slanje zahtjeva AOC serveru", milliseconds(10000)))
      << ReadFile(F("host.err"));
  // Both names now lead to the same file, though a lock file named after the database would
  // differ: calls.db.lock against link.db.lock. The second host can find the clash only through
  // the file itself.
  ASSERT_EQ(::link(F("calls.db").c_str(), F("link.db").c_str()), 0);
  // Taken after the link is made, so link.db belongs to the names that must remain.
  const std::set<std::string> before = FilesIn(F(""));
  EXPECT_EQ(RunHost({"--server", "127.0.0.1", "--port", std::to_string(port), "--once", "--db", F("link.db"), "--log",
                     F("second.log"), "--calls", F("second.csv")}),
            2);
  EXPECT_NE(ReadFile(F("host.err")).find("kalvenor-host: the database " + F("link.db") +
                                         " is in use: another kalvenor-host holds the database file " + F("link.db") +
                                         " (under this or another name); only one host may poll into one database"),
            std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(Names(FilesIn(F(""))), Names(before));
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(milliseconds(10000)), 0);
}

TEST_F(HostAtItsEdges, ADatabaseDeletedOrReplacedWhileTheHostRunsEndsItWithStatusOne) {
  struct Case {
    const char* name;
    bool replace;  // a copy put in its place; else renamed away
  };
  for (const Case& c : {Case{"renamed away", false}, Case{"replaced by a copy", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases run in one folder, so each has its own database and log: calls-m.db for the
    // rename, calls-r.db for the copy.
    const std::string db = F(std::string("calls-") + (c.replace ? "r" : "m") + ".db");
    const std::string log = F(std::string("host-") + (c.replace ? "r" : "m") + ".log");
    const int port = StartSim({"--calls", "4", "--seed", "5", "--invalid-share", "0", "--dropped-share", "0"});
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    // A pause between polls long enough for the file to be moved in it.
    auto host = StartHost(HostArgs(port, {"--interval", "3", "--db", db, "--log", log}));
    ASSERT_TRUE(testing::WaitForText(log, "kalvenor-host: poll 1 succeeded", milliseconds(10000)))
        << ReadFile(F("host.err"));
    const std::string original = db + ".original";
    // A rename leaves the file itself as it was, so the host goes on holding it, now under the
    // name ending in ".original".
    ASSERT_EQ(std::rename(db.c_str(), original.c_str()), 0);
    if (c.replace) {
      // The copy is written under a third name and then renamed into place, so the database's name
      // never leads to a half-written file. It has the same content as the original, so only the
      // file's identity tells the host of the change.
      std::filesystem::copy_file(original, db + ".copy");
      ASSERT_EQ(std::rename((db + ".copy").c_str(), db.c_str()), 0);
    }
    const std::string cause = "kalvenor-host: the database " + db +
                              " was deleted or replaced while the host ran; ending so that a restart opens it anew\n";
    // No signal is sent: the host has to end by itself.
    EXPECT_EQ(host->Wait(milliseconds(30000)), 1) << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(cause), std::string::npos) << text;
    // The poll that found it failed and was the last one.
    const size_t polls = Count(text, "kalvenor-host: poll ");
    // The count is also the last poll's number. The first poll succeeded, so it is at least 2,
    // which is why the closing line below can say "polls" without a singular form.
    EXPECT_NE(text.find("kalvenor-host: poll " + std::to_string(polls) + " failed"), std::string::npos) << text;
    EXPECT_NE(text.find("kalvenor-host: stopped after " + std::to_string(polls) + " polls: the database " + db +
                        " was deleted or replaced (1 failed); exit status 1\n"),
              std::string::npos)
        << text;
    // The four calls of the first poll, each once, in the file the host held.
    const std::vector<std::string> rows = DbRows(c.replace ? db : original);
    EXPECT_EQ(rows.size(), 4U) << text;
    // A set drops duplicates, so equal sizes mean that no call is stored twice.
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());
    if (c.replace) {
      // The rows above were read from the copy; the file the host held open must hold the same
      // ones.
      EXPECT_EQ(DbRows(db), DbRows(original));
    }
  }
}

}  // namespace
}  // namespace kalvenor::host
