/*
 * Checks the path from the command line to the settings: ParseOptions turns the arguments into an
 * action with either filled options or an error text, and LoadPassword fetches the password
 * separately from a file or an environment value. Tables of cases cover defaults, accepted values,
 * limits and refusals. Error texts are matched by a distinctive part, so their other wording can
 * change, and separate checks make sure that a secret typed in the wrong place is not repeated in
 * them.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

using Args = std::vector<std::string>;

// Used for failure messages only; it leaves a blank after the last argument.
std::string Join(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + " ";
  return text;
}

TEST(OptionsTest, DefaultsWithOnlyTheServer) {
  const ParseResult result = ParseOptions({"--server", "aoc.example"});
  // Stops the test here on a parse error, as the fields checked below mean something only for a
  // run.
  ASSERT_EQ(result.action, Action::kRun) << result.error;
  const Options& o = result.options;
  EXPECT_EQ(o.server, "aoc.example");
  EXPECT_EQ(o.port, 80);
  EXPECT_EQ(o.path, "/");
  EXPECT_EQ(o.interval, 60);
  // Zero stands for no limit on the number of polls; the command line itself refuses --polls 0, so
  // it can only come from this default.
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
    // A predicate per case lets one table check fields of different types, and several fields at
    // once for the file options.
    std::function<bool(const Options&)> holds;
  };
  // The values include accepted limits such as port 65535, interval 0 and tick 0. An option may
  // take its value as the next argument or after "=", and "--path=" sets an empty path instead of
  // failing. --once is the same as --polls 1, so giving both is no contradiction.
  const Case cases[] = {
      {{"--port", "443"}, [](const Options& o) { return o.port == 443; }},
      {{"--port=8080"}, [](const Options& o) { return o.port == 8080; }},
      {{"--port", "65535"}, [](const Options& o) { return o.port == 65535; }},
      {{"--path", "/calls?day=1&prefix=385"}, [](const Options& o) { return o.path == "/calls?day=1&prefix=385"; }},
      {{"--path="}, [](const Options& o) { return o.path.empty(); }},
      {{"--interval", "0"}, [](const Options& o) { return o.interval == 0; }},
      {{"--user", "ana"}, [](const Options& o) { return o.user == "ana"; }},
      {{"--password-file", "/run/pw"}, [](const Options& o) { return o.password_file == "/run/pw"; }},
      {{"--once"}, [](const Options& o) { return o.polls == 1; }},
      {{"--once", "--polls", "1"}, [](const Options& o) { return o.polls == 1; }},
      {{"--polls", "3"}, [](const Options& o) { return o.polls == 3; }},
      {{"--tick-ms", "0"}, [](const Options& o) { return o.tick_ms == 0; }},
      {{"--module", "/opt/Kalvenor.so"}, [](const Options& o) { return o.module_path == "/opt/Kalvenor.so"; }},
      {{"--log", "h.log", "--calls", "-", "--db", "c.db", "--trace", "t.bin"},
       [](const Options& o) {
         return o.log_path == "h.log" && o.calls_path == "-" && o.db_path == "c.db" && o.trace_path == "t.bin";
       }},
      {{"--server", "https://other"}, [](const Options& o) { return o.server == "https://other"; }},
  };
  for (const Case& c : cases) {
    Args args = {"--server", "aoc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParseResult result = ParseOptions(args);
    ASSERT_EQ(result.action, Action::kRun) << Join(c.args) << ": " << result.error;
    EXPECT_TRUE(c.holds(result.options)) << Join(c.args);
  }
}

TEST(OptionsTest, BadOptionsAndValuesAreRefused) {
  struct Case {
    Args args;
    std::string message_part;
  };
  // Numbers must be whole and in range, with no leading blank or trailing letter: "8o" and " 80"
  // are refused, not read as 8 and 80. 65536 and 60001 lie just above their limits, and
  // 99999999999 does not fit in 32 bits. A user name of 255 bytes is one too long, and --once
  // contradicts --polls 2.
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
  };
  for (const Case& c : cases) {
    const ParseResult result = ParseOptions(c.args);
    EXPECT_EQ(result.action, Action::kError) << Join(c.args);
    EXPECT_NE(result.error.find(c.message_part), std::string::npos)
        << Join(c.args) << " gave: " << result.error;
  }
}

TEST(OptionsTest, ErrorsNeverEchoAValue) {
  // The same secret is tried as the value of a refused option, of a misspelled option, as a stray
  // argument and as a bad number. An unknown option may be named in the error, but only up to its
  // "=".
  for (const Args& args : {Args{"--server", "aoc", "--password=Tajna123"}, Args{"--server", "aoc", "--pasword=Tajna123"},
                           Args{"--server", "aoc", "Tajna123"}, Args{"--server", "aoc", "--port=Tajna123"}}) {
    const ParseResult result = ParseOptions(args);
    EXPECT_EQ(result.action, Action::kError) << Join(args);
    EXPECT_EQ(result.error.find("Tajna123"), std::string::npos) << Join(args) << " gave: " << result.error;
  }
}

TEST(OptionsTest, HelpAndVersionNeedNoServer) {
  EXPECT_EQ(ParseOptions({"--help"}).action, Action::kHelp);
  EXPECT_EQ(ParseOptions({"--version"}).action, Action::kVersion);
  // Help wins over version even when it is given last.
  EXPECT_EQ(ParseOptions({"--version", "--help"}).action, Action::kHelp);
  const std::string usage = UsageText();
  // An option added to the parser should be added here as well, so that the usage text cannot
  // leave it out unnoticed.
  for (const char* name : {"--server", "--port", "--path", "--interval", "--user", "--password-file", "--module",
                           "--once", "--polls", "--tick-ms", "--log", "--calls", "--db", "--trace", "--help",
                           "--version"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
}

TEST(OptionsTest, PasswordComesFromTheFileOrTheEnvironment) {
  testing::TempDir dir;
  struct Case {
    const char* content;  // nullptr: no file is named
    const char* env;
    std::string expected;
  };
  // Only the first line counts. Its line end, LF or CRLF, is removed, but blanks are part of the
  // password. A named file takes precedence over the environment even when its first line is
  // empty: "\n" with "from env" gives an empty password. With neither source the password is empty
  // and the load still succeeds.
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
  };
  for (const Case& c : cases) {
    // Stays empty when the case names no file, which is how LoadPassword is told to use the
    // environment value.
    std::string file;
    if (c.content != nullptr) {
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
  // A named file that cannot be read is an error; the environment value given beside it must not
  // be used silently in its place.
  const PasswordResult missing = LoadPassword(dir.File("absent"), "env");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot read the password file"), std::string::npos) << missing.error;

  // The limit applies to the password without its line end: the file is two bytes longer than the
  // limit and still loads in full.
  const std::string longest(kMaxCredentialLength, 'p');
  testing::WriteFile(dir.File("pw"), longest + "\r\n");
  EXPECT_EQ(LoadPassword(dir.File("pw"), nullptr).password, longest);

  // One byte over the limit is refused, not cut, whether it comes from the file or from the
  // environment. The run of "q" makes any piece of the password easy to find in the error text.
  const std::string too_long(kMaxCredentialLength + 1, 'q');
  testing::WriteFile(dir.File("pw"), too_long + "\n");
  const PasswordResult file_result = LoadPassword(dir.File("pw"), nullptr);
  EXPECT_FALSE(file_result.ok);
  EXPECT_EQ(file_result.error.find("qqq"), std::string::npos) << file_result.error;
  EXPECT_FALSE(LoadPassword("", too_long.c_str()).ok);
}

}  // namespace
}  // namespace kalvenor::host
