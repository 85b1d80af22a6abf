// The option parser that kalvenor-host and aoc-sim share, against a small
// table of its own: both spellings of a value, the refusals, and the usage
// lines drawn from the table.
#include "host/reference/settings/option_parser.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace kalvenor::host {
namespace {

using Args = std::vector<std::string>;

struct Row {
  OptionSpec spec;
  char tag;  // what take() records for the row
};

const Row kTable[] = {
    {{"--text", "T", "a text"}, 't'},
    {{"--flag", nullptr, "a flag"}, 'f'},
    {{"--a-much-longer-option", "VALUE", "past the column"}, 'l'},
    {{"-a", nullptr, nullptr}, 'a'},
    {{"--secret", nullptr, nullptr, "--secret is refused here"}, 's'},
    {{.name = "--needed", .value_name = "N", .help = "a must", .required = true}, 'n'},
};

struct Outcome {
  std::string taken;  // tag=value of each option taken, in order
  std::string error;
};

// take() fails on the value "bad", as a program's check of a value would.
Outcome Read(const Args& args) {
  Outcome outcome;
  outcome.error = ReadOptions(std::span<const Row>(kTable), args, [&](const Row& row, const std::string& value) {
    if (value == "bad") return std::string(row.spec.name) + " does not take bad";
    outcome.taken += std::string(1, row.tag) + "=" + value + " ";
    return std::string();
  });
  return outcome;
}

std::string Join(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "] ";
  return text;
}

TEST(OptionParserTest, OptionsAndValuesReachTheTakerInOrder) {
  struct Case {
    Args args;
    std::string taken;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--text", "x"}, "t=x "},
      {{"--text=x"}, "t=x "},
      // Only the first "=" splits; the next argument is the value, whatever it looks like.
      {{"--text=a=b"}, "t=a=b "},
      {{"--text", "--flag"}, "t=--flag "},
      {{"--text", "-5"}, "t=-5 "},
      {{"--flag", "--text", "y", "-a"}, "f= t=y a= "},
      {{"--text", "1", "--text=2"}, "t=1 t=2 "},
      {{"--a-much-longer-option", " blanks "}, "l= blanks  "},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Read(c.args);
    EXPECT_EQ(outcome.error, "") << Join(c.args);
    EXPECT_EQ(outcome.taken, c.taken) << Join(c.args);
  }
}

TEST(OptionParserTest, RefusalsNameTheOptionAndStopTheReading) {
  struct Case {
    Args args;
    std::string error;
    std::string taken_before;
  };
  const Case cases[] = {
      {{"--nope"}, "unknown option --nope", ""},
      {{"--flag", "--nope=hidden-value"}, "unknown option --nope", "f= "},
      {{"-x"}, "unknown option -x", ""},
      {{"--text", "x", "stray", "--flag"}, "unexpected argument (options begin with --)", "t=x "},
      {{"--flag=yes"}, "--flag takes no value", ""},
      {{"--flag="}, "--flag takes no value", ""},
      {{"-a=1"}, "-a takes no value", ""},
      {{"--text"}, "--text needs a value T", ""},
      {{"--text", ""}, "--text needs a value T, not an empty one (leave the option out for its default)", ""},
      {{"--text="}, "--text needs a value T, not an empty one (leave the option out for its default)", ""},
      {{"--needed", ""}, "--needed needs a value N, not an empty one (it is required)", ""},
      {{"--needed="}, "--needed needs a value N, not an empty one (it is required)", ""},
      {{"--secret"}, "--secret is refused here", ""},
      {{"--secret=hidden-value", "--flag"}, "--secret is refused here", ""},
      // The taker's own refusal stops the reading as well.
      {{"--text=bad", "--flag"}, "--text does not take bad", ""},
      {{"--flag", "--text", "bad", "--nope"}, "--text does not take bad", "f= "},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Read(c.args);
    EXPECT_EQ(outcome.error, c.error) << Join(c.args);
    EXPECT_EQ(outcome.taken, c.taken_before) << Join(c.args);
    EXPECT_EQ(outcome.error.find("hidden-value"), std::string::npos) << Join(c.args);
  }
}

TEST(OptionParserTest, TheUsageListsTheRowsWithHelpInTheirOrder) {
  EXPECT_EQ(OptionUsage(std::span<const Row>(kTable), 20),
            "  --text T          a text\n"
            "  --flag            a flag\n"
            "  --a-much-longer-option VALUE past the column\n"
            "  --needed N        a must (required)\n");
  // "  --text T" is 10 wide: the help keeps one blank before it, at least.
  EXPECT_EQ(UsageLine(kTable[0].spec, 10), "  --text T a text\n");
  EXPECT_EQ(UsageLine(kTable[0].spec, 11), "  --text T a text\n");
  EXPECT_EQ(UsageLine(kTable[0].spec, 12), "  --text T  a text\n");
}

}  // namespace
}  // namespace kalvenor::host
