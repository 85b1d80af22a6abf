// aoc-sim's command line: its table read by kalvenor-host's parser, and its
// password file read as the host reads its own.
#include "simulator/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/reference/settings/password_file.h"

namespace kalvenor::sim {
namespace {

using Args = std::vector<std::string>;

// Checks in one process how ParseCommandLine turns arguments into options or an error text, and
// how LoadCommandLineFiles then fills in the password. The first two tests walk tables of cases;
// the last compares the result with the host's own LoadPassword on the same file. Join labels a
// failing case, with brackets around each argument so that an empty one stays visible: "--user"
// and "" give "[--user] [] ".
std::string Join(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "] ";
  return text;
}

TEST(SimCommandLineTest, ValuesReachTheOptionsInBothSpellings) {
  struct Case {
    Args args;
    // A predicate instead of an expected value, because the cases look at different members of
    // different types.
    std::function<bool(const CommandLine&)> holds;
  };
  const Case cases[] = {
      {{"--port", "8080"}, [](const CommandLine& c) { return c.options.port == 8080; }},
      {{"--port=8080"}, [](const CommandLine& c) { return c.options.port == 8080; }},
      {{"--calls=7", "--seed", "9"},
       [](const CommandLine& c) { return c.options.generator.calls == 7 && c.options.generator.seed == 9; }},
      {{"--prefix=385"}, [](const CommandLine& c) { return c.options.generator.prefix == "385"; }},
      {{"--location", "http://x/?a=b"}, [](const CommandLine& c) { return c.options.location == "http://x/?a=b"; }},
      {{"--location=http://x/?a=b"}, [](const CommandLine& c) { return c.options.location == "http://x/?a=b"; }},
      {{"--chunk", "3-20"},
       [](const CommandLine& c) { return c.options.chunk.min == 3 && c.options.chunk.max == 20; }},
      {{"--user", "aoc", "--password-file=pw"},
       [](const CommandLine& c) { return c.options.user == "aoc" && c.password_file == "pw"; }},
      {{"--stall"}, [](const CommandLine& c) { return c.options.stall; }},
      {{"-h"}, [](const CommandLine& c) { return c.help; }},
      {{"--help"}, [](const CommandLine& c) { return c.help; }},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.error, "") << Join(c.args);
    EXPECT_TRUE(c.holds(line)) << Join(c.args);
  }
}

// The refusals are the host's, with aoc-sim's own checks of each value.
TEST(SimCommandLineTest, RefusalsAreTheSharedOnesAndTheSimulatorsOwn) {
  struct Case {
    Args args;
    std::string error;
  };
  // The texts are compared in full, so a refusal that repeated the given value, such as "secret"
  // after --bogus or --password, would fail here.
  const Case cases[] = {
      {{"--bogus=secret"}, "unknown option --bogus"},
      {{"stray"}, "unexpected argument (options begin with --)"},
      {{"--port"}, "--port needs a value N"},
      {{"--prefix="}, "--prefix needs a value TEXT, not an empty one (leave the option out for its default)"},
      {{"--user", ""}, "--user needs a value NAME, not an empty one (leave the option out for its default)"},
      {{"--stall=yes"}, "--stall takes no value"},
      {{"--password", "secret"}, "--password is not accepted: give the password with --password-file FILE"},
      {{"--password=secret"}, "--password is not accepted: give the password with --password-file FILE"},
      {{"--port", "70000"}, "--port needs a number from 0 to 65535"},
      {{"--line-end=dos"}, "--line-end needs crlf, lf, cr or mixed"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.error, c.error) << Join(c.args);
  }
}

// One file, one password: what kalvenor-host would send is what aoc-sim
// asks for, and a file the host refuses, aoc-sim refuses too.
TEST(SimCommandLineTest, APasswordFileGivesThePasswordTheHostReadsFromIt) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("aoc-sim-command-line-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "pw").string();
  const std::string bom = "\xEF\xBB\xBF";
  // No outcome is listed beside the contents, as LoadPassword decides it. They cover both line
  // ends, a second line, one and two byte order marks, an empty file, and lengths of 254 and 255
  // characters, the shorter one behind a mark of three bytes.
  const std::vector<std::string> contents = {
      "Tajna\n", "Tajna\r\nsecond line\n", bom + "Tajna\r\n", bom + bom + "x\n", "",
      bom + std::string(254, 'p') + "\n", std::string(255, 'q') + "\n"};
  for (const std::string& content : contents) {
    // Binary mode keeps the bytes as listed, and opening the file again drops the content of the
    // previous round.
    std::ofstream(path, std::ios::binary) << content;
    CommandLine line = ParseCommandLine({"--user", "aoc", "--password-file", path});
    ASSERT_EQ(line.error, "");
    // Parsing only notes the path; the file is read here, and an empty result means success.
    const std::string problem = LoadCommandLineFiles(line);
    const host::PasswordResult host = host::LoadPassword(path, nullptr);
    EXPECT_EQ(problem.empty(), host.ok) << content << ": " << problem;
    if (host.ok) {
      EXPECT_EQ(line.options.password, host.password) << content;
      // Just one leading mark is removed. From two marks and "x" the password keeps the second,
      // found at position 0; from the other contents no mark may remain.
      EXPECT_EQ(line.options.password.find(bom), content.rfind(bom + bom, 0) == 0 ? 0 : std::string::npos)
          << content;
    } else {
      // A refusal must match in wording too, not only in the fact that both refuse.
      EXPECT_EQ(problem, host.error) << content;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvenor::sim
