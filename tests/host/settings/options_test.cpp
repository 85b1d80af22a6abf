/*
 * Feeds command lines, as lists of strings, to ParseOptions and checks what comes back, then
 * checks the help text and the reading of the password. A ParseResult is judged by its action
 * first: after kRun the tests read the options, after kError the error text. The larger tests are
 * tables of cases run by one loop, where a case holds the arguments and the outcome wanted.
 * Accepted and refused values sit in separate tests, so a changed limit has to be followed in
 * both. The password tests write real files into a temporary folder and compare the text that
 * LoadPassword and ReadPasswordFile return.
 */
#include "host/reference/settings/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/reference/settings/option_table.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

using Args = std::vector<std::string>;

// Puts a space after every argument, the last one too, so an empty argument still shows in a
// failure message: "--port" with "" prints as the name and two spaces.
std::string Join(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + " ";
  return text;
}

// Pins the defaults an operator gets without asking. A change to one of them in the parser must be
// made here as well.
TEST(OptionsTest, DefaultsWithOnlyTheServer) {
  const ParseResult result = ParseOptions({"--server", "aoc.example"});
  // ASSERT and not EXPECT: after a refusal the options would only add misleading failures, while
  // the error printed here names the cause.
  ASSERT_EQ(result.action, Action::kRun) << result.error;
  const Options& o = result.options;
  EXPECT_EQ(o.server, "aoc.example");
  EXPECT_EQ(o.port, 80);
  EXPECT_EQ(o.path, "/");
  EXPECT_EQ(o.interval, 60);
  EXPECT_EQ(o.polls, 0);
  EXPECT_EQ(o.tick_ms, 200);
  EXPECT_TRUE(o.user.empty());
  EXPECT_TRUE(o.module_path.empty());
  EXPECT_TRUE(o.log_path.empty());
  EXPECT_TRUE(o.calls_path.empty());
}

TEST(OptionsTest, ValuesReachTheRecord) {
  struct Case {
    Args args;
    // A predicate for each case lets one table check fields of different types. It sees the whole
    // record, so a case can check several fields at once. A failure prints the arguments but not
    // the value found.
    std::function<bool(const Options&)> holds;
  };
  // Holds the accepted side of several limits: 65535 is the highest port, 10 the shortest tick,
  // and 0 is a valid interval. --once is stored as polls == 1, which is why it may stand beside
  // --polls 1.
  const Case cases[] = {
      {{"--port", "443"}, [](const Options& o) { return o.port == 443; }},
      {{"--port=8080"}, [](const Options& o) { return o.port == 8080; }},
      {{"--port", "65535"}, [](const Options& o) { return o.port == 65535; }},
      {{"--path", "/calls?day=1&prefix=385"}, [](const Options& o) { return o.path == "/calls?day=1&prefix=385"; }},
      {{"--interval", "0"}, [](const Options& o) { return o.interval == 0; }},
      {{"--user", "ana"}, [](const Options& o) { return o.user == "ana"; }},
      {{"--password-file", "/run/pw"}, [](const Options& o) { return o.password_file == "/run/pw"; }},
      {{"--once"}, [](const Options& o) { return o.polls == 1; }},
      {{"--once", "--polls", "1"}, [](const Options& o) { return o.polls == 1; }},
      {{"--polls", "3"}, [](const Options& o) { return o.polls == 3; }},
      {{"--tick-ms", "10"}, [](const Options& o) { return o.tick_ms == 10; }},
      {{"--module", "/opt/Kalvenor.so"}, [](const Options& o) { return o.module_path == "/opt/Kalvenor.so"; }},
      {{"--log", "h.log", "--calls", "-", "--db", "c.db", "--trace", "t.bin"},
       [](const Options& o) {
         return o.log_path == "h.log" && o.calls_path == "-" && o.db_path == "c.db" && o.trace_path == "t.bin";
       }},
      {{"--server", "https://other"}, [](const Options& o) { return o.server == "https://other"; }},
      {{"--db", "c.db"}, [](const Options& o) { return o.spool_path.empty() && o.spool_limit == 100000; }},
      {{"--db", "c.db", "--spool", "/var/spool/k.spool", "--spool-limit=1"},
       [](const Options& o) { return o.spool_path == "/var/spool/k.spool" && o.spool_limit == 1; }},
  };
  // A case needs at least one argument, since front() is called on its list. Add a case for an
  // empty command line to the table of refusals instead.
  for (const Case& c : cases) {
    // --server aoc unless the case gives its own.
    Args args = c.args.front() == "--server" ? Args{} : Args{"--server", "aoc"};
    // The arguments of the case follow the server, so {"--once"} is parsed as --server aoc --once.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParseResult result = ParseOptions(args);
    // A refused case ends the whole test here, so the cases after it do not run. A wrong value on
    // the next line only marks a failure and the loop goes on.
    ASSERT_EQ(result.action, Action::kRun) << Join(c.args) << ": " << result.error;
    EXPECT_TRUE(c.holds(result.options)) << Join(c.args);
  }
}

TEST(OptionsTest, BadOptionsAndValuesAreRefused) {
  struct Case {
    Args args;
    // Only a part of the message is compared, so its other words may change. Where just the
    // option's name is given, the case checks which option is blamed and not the reason.
    std::string message_part;
  };
  // The numbers stand just outside the limits: ports 0 and 65536 around 1 to 65535, ticks 9 and
  // 60001 around 10 to 60000. The texts "8o", "" and " 80" show that the whole value must be
  // digits, with no blank skipped and no good front accepted. 99999999999 does not fit in 32 bits
  // and must be refused, not wrapped to a smaller number. A user of 255 bytes is one over the
  // limit.
  const Case cases[] = {
      {{}, "--server is required"},
      {{"--server", "aoc", "--port", "0"}, "--port needs a whole number from 1 to 65535"},
      {{"--server", "aoc", "--port", "65536"}, "--port"},
      {{"--server", "aoc", "--port", "8o"}, "--port"},
      {{"--server", "aoc", "--port", ""}, "--port"},
      {{"--server", "aoc", "--port", " 80"}, "--port"},
      {{"--server", "aoc", "--interval", "-1"}, "--interval"},
      {{"--server", "aoc", "--interval", "99999999999"}, "--interval"},
      {{"--server", "aoc", "--polls", "0"}, "--polls"},
      {{"--server", "aoc", "--tick-ms", "60001"}, "--tick-ms"},
      {{"--server", "aoc", "--tick-ms", "9"}, "--tick-ms needs a whole number from 10 to 60000"},
      {{"--server", "aoc", "--tick-ms", "0"}, "--tick-ms needs a whole number from 10"},
      {{"--server", "aoc", "--once", "--polls", "2"}, "--once and --polls"},
      {{"--server", "aoc", "--once=yes"}, "--once takes no value"},
      {{"--server", "aoc", "--port"}, "--port needs a value N"},
      {{"--server"}, "--server needs a value"},
      {{"--server", "aoc", "--bogus"}, "unknown option --bogus"},
      {{"--server", "aoc", "-p", "80"}, "unknown option -p"},
      {{"--server", "aoc", "stray"}, "unexpected argument"},
      {{"--server", "aoc", "--user", "ana:x"}, "colon"},
      {{"--server", "aoc", "--user", std::string(255, 'u')}, "--user is longer than 254 bytes"},
      {{"--server", "aoc\r\nX: y"}, "control characters"},
      {{"--server", "aoc", "--password", "x"}, "--password is not accepted"},
      {{"--server", "aoc", "--spool", "s.spool"}, "--spool and --spool-limit need --db"},
      {{"--server", "aoc", "--spool-limit", "10"}, "--spool and --spool-limit need --db"},
      {{"--server", "aoc", "--db", "c.db", "--spool-limit", "0"}, "--spool-limit needs a whole number from 1"},
      {{"--server", "aoc", "--db", "c.db", "--spool", ""}, "--spool needs a value FILE"},
  };
  for (const Case& c : cases) {
    const ParseResult result = ParseOptions(c.args);
    // EXPECT lets the loop go on, so one run lists every case that is wrongly accepted or worded
    // otherwise.
    EXPECT_EQ(result.action, Action::kError) << Join(c.args);
    EXPECT_NE(result.error.find(c.message_part), std::string::npos)
        << Join(c.args) << " gave: " << result.error;
  }
}

// What an operator pastes into --server, and the server, port and path that
// reach the driver.
TEST(OptionsTest, AServerUrlIsSplitIntoServerPortAndPath) {
  struct Case {
    Args args;
    std::string server;
    int port;
    std::string path;
  };
  const Case cases[] = {
      {{"--server", "http://127.0.0.1:40123/"}, "http://127.0.0.1", 40123, "/"},
      {{"--server", "http://127.0.0.1:40123"}, "http://127.0.0.1", 40123, "/"},
      {{"--server", "http://127.0.0.1:40123/", "--path", "/calls&prefix=385"}, "http://127.0.0.1", 40123,
       "/calls&prefix=385"},
      {{"--server", "http://h/calls"}, "http://h", 80, "/calls"},
      {{"--server", "http://h/calls?day=1&prefix=385"}, "http://h", 80, "/calls?day=1&prefix=385"},
      {{"--server", "http://h?day=1"}, "http://h", 80, "/?day=1"},
      {{"--server", "https://aoc.example"}, "https://aoc.example", 443, "/"},
      {{"--server", "https://aoc.example", "--port", "8443"}, "https://aoc.example", 8443, "/"},
      {{"--server", "HTTPS://aoc.example:9443/x"}, "https://aoc.example", 9443, "/x"},
      {{"--server", "http://aoc.example"}, "http://aoc.example", 80, "/"},
      {{"--server", "aoc.example"}, "aoc.example", 80, "/"},
      {{"--server", "aoc.example", "--port", "443"}, "aoc.example", 443, "/"},
      {{"--server", "aoc.example:8080"}, "aoc.example", 8080, "/"},
      {{"--server", "aoc.example:8080/calls"}, "aoc.example", 8080, "/calls"},
      {{"--server", "http://[::1]:8080/calls"}, "http://[::1]", 8080, "/calls"},
      {{"--server", "[::1]"}, "[::1]", 80, "/"},
      {{"--server", "aoc.example/calls?next=http://x"}, "aoc.example", 80, "/calls?next=http://x"},
      // The same port or path twice is no conflict.
      {{"--server", "http://h:81/a", "--port", "81", "--path", "/a"}, "http://h", 81, "/a"},
  };
  for (const Case& c : cases) {
    const ParseResult result = ParseOptions(c.args);
    // Server, port and path have a meaning only for an accepted command line, so a refusal stops
    // the test before they are compared.
    ASSERT_EQ(result.action, Action::kRun) << Join(c.args) << ": " << result.error;
    EXPECT_EQ(result.options.server, c.server) << Join(c.args);
    EXPECT_EQ(result.options.port, c.port) << Join(c.args);
    EXPECT_EQ(result.options.path, c.path) << Join(c.args);
  }
}

TEST(OptionsTest, AServerUrlThatCannotBeServedIsRefused) {
  struct Case {
    std::string server;
    // Arguments put after --server, for the refusals that arise only when the URL and a second
    // option disagree.
    Args more;
    std::string message_part;
  };
  const Case cases[] = {
      {"ftp://h", {}, "--server: the scheme ftp:// is not served; use http:// or https://"},
      {"file:///etc/passwd", {}, "the scheme file://"},
      {"http://ana:Tajna123@h/", {}, "a user name or password in the URL is not accepted"},
      {"http://ana@h/", {}, "a user name or password"},
      {"https://h:40123/", {"--port", "8080"}, "--server names port 40123 but --port 8080"},
      {"http://h/calls", {"--path", "/other"}, "--server names the path /calls but --path /other"},
      {"http://h:0/", {}, "the port must be a whole number from 1 to 65535"},
      {"http://h:65536/", {}, "the port must be"},
      {"http://h:80x/", {}, "the port must be"},
      {"http://h:/", {}, "the port after : is missing"},
      {"http://:80/", {}, "the host name is missing"},
      {"http:///calls", {}, "the host name is missing"},
      {"http://", {}, "the host name is missing"},
      {"::1", {}, "write an IPv6 address in brackets"},
      {"http://[::1/", {}, "closing ]"},
      {"http://h/#top", {}, "a fragment"},
      {"http://a b/", {}, "a blank"},
      {"http//127.0.0.1:40123", {}, "the scheme is mistyped; write http:// or https://"},
      {"HTTPS//h/", {}, "the scheme is mistyped"},
      {"http:/h/", {}, "the scheme is mistyped"},
      {"https:/h", {}, "the scheme is mistyped"},
  };
  for (const Case& c : cases) {
    Args args = {"--server", c.server};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ParseResult result = ParseOptions(args);
    EXPECT_EQ(result.action, Action::kError) << c.server;
    EXPECT_NE(result.error.find(c.message_part), std::string::npos) << c.server << " gave: " << result.error;
    EXPECT_EQ(result.error.find("Tajna123"), std::string::npos) << c.server << " gave: " << result.error;
  }
}

// Every option that takes a value, in both spellings: an empty value is
// refused, never read as "off".
TEST(OptionsTest, EmptyValuesAreRefused) {
  // 13 names in two spellings make 26 command lines. --once is not among them because it takes no
  // value.
  for (const char* name : {"--server", "--port", "--path", "--interval", "--user", "--password-file", "--module",
                           "--polls", "--tick-ms", "--log", "--calls", "--db", "--trace"}) {
    for (const bool joined : {false, true}) {
      Args args;
      // --server is tested alone: with a good --server in front, the empty one would be a repeat,
      // and the parser has another error for that.
      if (std::string(name) != "--server") args = {"--server", "aoc"};
      if (joined) {
        // The joined spelling is one argument that ends in the equals sign, such as "--port=".
        args.push_back(std::string(name) + "=");
      } else {
        // The separate spelling is two arguments, the second an empty string, as a shell passes
        // --port "".
        args.push_back(name);
        args.push_back("");
      }
      const ParseResult result = ParseOptions(args);
      EXPECT_EQ(result.action, Action::kError) << Join(args);
      EXPECT_NE(result.error.find(std::string(name) + " needs a value"), std::string::npos)
          << Join(args) << " gave: " << result.error;
      // This second part tells the empty value apart from a missing one: --port as the last
      // argument also gives "needs a value".
      EXPECT_NE(result.error.find("not an empty one"), std::string::npos) << Join(args) << " gave: " << result.error;
    }
  }
}

// An empty --server is refused as the required option it is; the others
// have a default to leave them out for.
TEST(OptionsTest, AnEmptyServerIsRefusedAsRequired) {
  // The full text is compared here, because the word for the value (URL or FILE) and the advice in
  // brackets differ from option to option.
  EXPECT_EQ(ParseOptions({"--server", ""}).error, "--server needs a value URL, not an empty one (it is required)");
  EXPECT_EQ(ParseOptions({"--server", "aoc", "--log="}).error,
            "--log needs a value FILE, not an empty one (leave the option out for its default)");
}

// Every option of the table, given twice (with the same value or another,
// in either spelling), is refused by its name: the second would silently
// win over the first. --once beside --polls 1 is no repeat.
TEST(OptionsTest, ARepeatedOptionIsRefusedByItsName) {
  // The loop runs over the parser's own table, so an option added there is tested for repeats
  // without a change here.
  for (const HostOption& option : HostOptionTable()) {
    // An option that carries a refusal is not accepted even once, so the message about a repeat is
    // not asked of it.
    if (option.spec.refusal != nullptr) continue;
    const std::string name = option.spec.name;
    // The value has to suit the option, or a bad value could be the reason for the refusal: 20
    // lies within the limits of --port and of --tick-ms, while "x" would fail for a number.
    const std::string value = name == "--server" ? "aoc" : option.number != nullptr ? "20" : "x";
    const Args once = option.spec.value_name != nullptr ? Args{name, value} : Args{name};
    // The second time uses the joined spelling, so --port is given as --port 20 --port=20. An
    // option without a value is simply named twice.
    const Args again = option.spec.value_name != nullptr ? Args{name + "=" + value} : Args{name};
    // The other options need a server in front, so that a missing one cannot be what is refused.
    // --server supplies its own.
    Args args = name == "--server" ? Args{} : Args{"--server", "aoc"};
    args.insert(args.end(), once.begin(), once.end());
    args.insert(args.end(), again.begin(), again.end());
    const ParseResult result = ParseOptions(args);
    EXPECT_EQ(result.action, Action::kError) << Join(args);
    EXPECT_EQ(result.error, name + " is given twice; give each option once") << Join(args);
  }
  // Two different values, in the same spelling: neither the first nor the last is taken.
  EXPECT_EQ(ParseOptions({"--server", "a", "--server", "b"}).error, "--server is given twice; give each option once");
  EXPECT_EQ(ParseOptions({"--server", "aoc", "--once", "--polls", "1"}).action, Action::kRun);
}

// A password typed in the wrong place must not travel on through the error text. The four cases
// are an option that is refused, a misspelt option, a stray argument and a value that is no
// number.
TEST(OptionsTest, ErrorsNeverEchoAValue) {
  for (const Args& args : {Args{"--server", "aoc", "--password=Tajna123"}, Args{"--server", "aoc", "--pasword=Tajna123"},
                           Args{"--server", "aoc", "Tajna123"}, Args{"--server", "aoc", "--port=Tajna123"}}) {
    const ParseResult result = ParseOptions(args);
    EXPECT_EQ(result.action, Action::kError) << Join(args);
    // The misspelt --pasword=Tajna123 is the case to watch: an error that quoted the whole
    // argument as unknown would print the value along with the name.
    EXPECT_EQ(result.error.find("Tajna123"), std::string::npos) << Join(args) << " gave: " << result.error;
  }
}

TEST(OptionsTest, HelpAndVersionNeedNoServer) {
  EXPECT_EQ(ParseOptions({"--help"}).action, Action::kHelp);
  EXPECT_EQ(ParseOptions({"--version"}).action, Action::kVersion);
  // Help wins over the version even when it comes second, so the order of the two does not matter.
  EXPECT_EQ(ParseOptions({"--version", "--help"}).action, Action::kHelp);
  const std::string usage = UsageText();
  for (const char* name : {"--server", "--port", "--path", "--interval", "--user", "--password-file", "--module",
                           "--once", "--polls", "--tick-ms", "--log", "--calls", "--db", "--trace", "--help",
                           "--version"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
}

// A build without libpq describes no PostgreSQL form it would refuse.
TEST(OptionsTest, HelpNamesOnlyTheStoresOfThisBuild) {
  const std::string usage = UsageText();
#if KALVENOR_WITH_POSTGRES
  // The constant follows the same build switch as the store, so this test has to pass in both
  // kinds of build.
  const bool postgres = true;
#else
  const bool postgres = false;
#endif
  for (const char* part : {"postgresql://", "pgpass", "PGPASSWORD", "host=/run/postgresql"}) {
    // Comparing with the constant checks both ways: each part must be in the text of a build with
    // PostgreSQL and absent from that of a build without it.
    EXPECT_EQ(usage.find(part) != std::string::npos, postgres) << part << " in:\n" << usage;
  }
  EXPECT_NE(usage.find("SQLite file"), std::string::npos) << usage;
}

TEST(OptionsTest, PasswordComesFromTheFileOrTheEnvironment) {
  testing::TempDir dir;
  struct Case {
    const char* content;  // nullptr: no file is named
    const char* env;
    std::string expected;
  };
  // A named file wins over the environment even when it yields nothing: "\n" beside "from env"
  // gives an empty password. Only the first line counts, and its line end is dropped, whether \n
  // or \r\n, but blanks stay. Two byte-order marks in a row lose only the first, and one in the
  // middle of the line is kept.
  const Case cases[] = {
      {"tajna\n", nullptr, "tajna"},
      {"tajna\r\nsecond line\n", nullptr, "tajna"},
      {"no line end", nullptr, "no line end"},
      {"", nullptr, ""},
      {"\n", "from env", ""},
      {"from file\n", "from env", "from file"},
      {nullptr, "from env", "from env"},
      {nullptr, nullptr, ""},
      {"  blanks kept \n", nullptr, "  blanks kept "},
      // A byte-order mark as Notepad writes it is dropped, once.
      {"\xEF\xBB\xBFtajna\r\n", nullptr, "tajna"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx\n", nullptr, "\xEF\xBB\xBFx"},
      {"\xEF\xBB\xBF\n", "from env", ""},
      {"ta\xEF\xBB\xBFjna\n", nullptr, "ta\xEF\xBB\xBFjna"},
  };
  for (const Case& c : cases) {
    // Stays empty when the case has no content, and an empty name tells LoadPassword that no file
    // is given.
    std::string file;
    if (c.content != nullptr) {
      // Every case writes the same file name, so each write replaces the content of the case
      // before.
      file = dir.File("pw");
      testing::WriteFile(file, c.content);
    }
    const PasswordResult result = LoadPassword(file, c.env);
    const std::string name = c.content != nullptr ? c.content : "(no file)";
    ASSERT_TRUE(result.ok) << name << ": " << result.error;
    EXPECT_EQ(result.password, c.expected) << name;
  }
}

TEST(OptionsTest, PasswordFailuresAreClear) {
  testing::TempDir dir;
  // The environment has a password here, and the call must still fail: a named file that cannot be
  // read does not fall back to it.
  const PasswordResult missing = LoadPassword(dir.File("absent"), "env");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot read the password file"), std::string::npos) << missing.error;

  const std::string longest(kMaxCredentialLength, 'p');
  testing::WriteFile(dir.File("pw"), longest + "\r\n");
  // The line is two bytes longer than the limit with its \r\n, and is accepted: the line end does
  // not count.
  EXPECT_EQ(LoadPassword(dir.File("pw"), nullptr).password, longest);

  const std::string too_long(kMaxCredentialLength + 1, 'q');
  testing::WriteFile(dir.File("pw"), too_long + "\n");
  const PasswordResult file_result = LoadPassword(dir.File("pw"), nullptr);
  EXPECT_FALSE(file_result.ok);
  // Three letters are enough to look for, so an error that quoted even a short piece of the
  // password would be found.
  EXPECT_EQ(file_result.error.find("qqq"), std::string::npos) << file_result.error;
  // No file is named, so this checks that the same limit holds for a password from the
  // environment.
  EXPECT_FALSE(LoadPassword("", too_long.c_str()).ok);

  // A byte-order mark does not count against the longest password: the
  // whole line is read past it, and the limit holds for what follows it.
  testing::WriteFile(dir.File("pw"), "\xEF\xBB\xBF" + longest + "\r\n");
  const PasswordResult marked = ReadPasswordFile(dir.File("pw"));
  EXPECT_TRUE(marked.ok) << marked.error;
  EXPECT_EQ(marked.password, longest);
  testing::WriteFile(dir.File("pw"), "\xEF\xBB\xBF" + too_long + "\r\n");
  // One byte too many after the mark is still refused, so skipping the mark does not widen the
  // limit.
  EXPECT_FALSE(ReadPasswordFile(dir.File("pw")).ok);
}

}  // namespace
}  // namespace kalvenor::host
