// The docs' tables of options and exit statuses against the tables in
// code that --help prints: any difference fails, naming the file and the
// option or status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/docs/docs_compare.h"
#include "host/reference/settings/exit_status.h"
#include "host/reference/settings/option_table.h"
#include "tests/docs/markdown_table.h"
#include "simulator/command_line.h"

namespace kalvenor::docs {
namespace {

// The comparisons take a contiguous run of OptionSpec, so the spec is copied out of each
// HostOption into a vector of its own.
std::vector<host::OptionSpec> HostSpecs() {
  std::vector<host::OptionSpec> specs;
  for (const host::HostOption& option : host::HostOptionTable()) specs.push_back(option.spec);
  return specs;
}

// An empty text is taken as a failed read. EXPECT does not stop the test, so the caller still goes
// on with the empty text and may add failures of its own.
std::string Doc(const std::string& file) {
  const std::string text = ReadTextFile(std::string(KALVENOR_SOURCE_DIR) + "/" + file);
  EXPECT_FALSE(text.empty()) << "cannot read " << file;
  return text;
}

// One problem per line, so that a failing expectation prints the whole list at once.
std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += problem + "\n";
  return text;
}

// Where each program's options are documented: the file and the heading
// its table stands under.
struct OptionDoc {
  // Serves both as the name in the messages and as the key that SpecsOf looks up.
  const char* program;
  const char* file;
  const char* heading;
};

const OptionDoc kOptionDocs[] = {
    {"kalvenor-host", "host/README.md", "## Options"},
    {"aoc-sim", "simulator/README.md", "## Options"},
};

struct ExitDoc {
  const char* file;
  const char* heading;
};

const ExitDoc kExitDocs[] = {
    {"host/README.md", "## Signals and exit status"},
    {"docs/operations.md", "## Exit status"},
};

// Every name other than "aoc-sim" gets the host's table, so another program added to kOptionDocs
// needs a branch of its own here.
std::vector<host::OptionSpec> SpecsOf(const std::string& program) {
  return program == "aoc-sim" ? sim::OptionSpecs() : HostSpecs();
}

TEST(DocsTest, OptionTablesListTheOptionsOfHelp) {
  for (const OptionDoc& doc : kOptionDocs) {
    // The vector from SpecsOf is a temporary behind the span; it lives until the end of this full
    // expression, and the returned problems own their text.
    const std::vector<std::string> problems =
        OptionProblems(doc.program, SpecsOf(doc.program), doc.file, Doc(doc.file), doc.heading);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
}

TEST(DocsTest, ExitStatusTablesAreTheCodes) {
  for (const ExitDoc& doc : kExitDocs) {
    const std::vector<std::string> problems =
        ExitStatusProblems(host::HostExitStatusTable(), doc.file, Doc(doc.file), doc.heading);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
}

TEST(DocsTest, HelpListsEveryExitStatus) {
  const std::string usage = host::UsageText();
  for (const host::ExitStatusRow& row : host::HostExitStatusTable()) {
    // The line break and the two blanks on either side tie the match to a row of the list: status
    // 2 is sought as "\n  2  ", so a 2 in running text or inside a longer number does not count.
    EXPECT_NE(usage.find("\n  " + std::to_string(row.status) + "  "), std::string::npos) << row.status << usage;
  }
}

TEST(DocsTest, EveryOptionHasItsHelp) {
  for (const std::string program : {"kalvenor-host", "aoc-sim"}) {
    const std::vector<std::string> problems = HelpProblems(program, SpecsOf(program));
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  }
}

// The comparison itself: a doc changed in one place gives a message that
// names the file and what changed.
struct Plant {
  const char* program;  // null: the exit statuses
  const char* file;
  const char* heading;
  const char* from;
  const char* to;
  const char* message;  // a part of the one expected message
};

// Each from text must occur word for word in its file after the heading, so rewording one of these
// rows in the docs means changing it here too. The rows cover a renamed option, a lost value name,
// an option in two rows, an option unknown to the code, a lost alternative value, a changed
// meaning and a changed status.
const Plant kPlants[] = {
    {"kalvenor-host", "host/README.md", "## Options", "| `--tick-ms MS` |", "| `--tick MS` |",
     "host/README.md: the options table has no row for --tick-ms MS"},
    {"kalvenor-host", "host/README.md", "## Options", "| `--metrics FILE` |", "| `--metrics` |",
     "host/README.md: kalvenor-host --help gives --metrics FILE, the options table --metrics"},
    {"kalvenor-host", "host/README.md", "## Options", "| `--help` |", "| `--help`, `--port N` |",
     "host/README.md: --port stands in two rows"},
    {"aoc-sim", "simulator/README.md", "## Options", "| `--stall` |", "| `--stall`, `--stop` |",
     "simulator/README.md: the options table lists --stop, which aoc-sim --help does not"},
    {"aoc-sim", "simulator/README.md", "## Options", "`--chunk N`, `--chunk MIN-MAX`", "`--chunk N`",
     "simulator/README.md: aoc-sim --help gives --chunk N|MIN-MAX, the options table --chunk N"},
    {nullptr, "docs/operations.md", "## Exit status", "that ran to its end succeeded", "that ran succeeded",
     "docs/operations.md: exit status 0 reads"},
    {nullptr, "host/README.md", "## Signals and exit status", "| 2 | bad usage", "| 3 | bad usage",
     "host/README.md: the exit-status table has no row for exit status 2"},
};

TEST(DocsTest, APlantedDifferenceIsNamed) {
  for (const Plant& plant : kPlants) {
    std::string text = Doc(plant.file);
    // The search starts at the heading, so the same words earlier in the file are left alone. A
    // missing heading makes the start npos, which finds nothing and fails the assertion below.
    const size_t at = text.find(plant.from, text.find(plant.heading));
    // ASSERT ends the test here, because replace with npos as its position would throw. The edit
    // is made in the string just read; the file on disk stays as it is.
    ASSERT_NE(at, std::string::npos) << plant.from << " in " << plant.file;
    text.replace(at, std::string(plant.from).size(), plant.to);
    const std::vector<std::string> problems =
        plant.program == nullptr
            ? ExitStatusProblems(host::HostExitStatusTable(), plant.file, text, plant.heading)
            : OptionProblems(plant.program, SpecsOf(plant.program), plant.file, text, plant.heading);
    bool named = false;
    // One matching message is enough, as a plant may cause several: renaming --tick-ms to --tick
    // leaves --tick-ms without a row and also lists an unknown --tick, and just the first is
    // looked for.
    for (const std::string& problem : problems) named = named || problem.find(plant.message) != std::string::npos;
    EXPECT_TRUE(named) << plant.file << ": " << plant.from << " -> " << plant.to << " gave:\n" << Joined(problems);
  }
}

TEST(DocsTest, ARowWithoutHelpIsNamed) {
  // One row for each way through HelpProblems. "-v" passes because "--verbose" has a help text and
  // 'v' after its dashes, and "--password" because its fourth field, the refusal, is set; no long
  // option here starts with 'x', so "-x" is reported.
  const host::OptionSpec table[] = {
      {"--verbose", nullptr, "say more"},
      {"-v", nullptr, nullptr},                                 // an alias of --verbose
      {"--password", nullptr, nullptr, "not accepted"},         // refused
      {"--color", "WHEN", nullptr},                             // forgotten
      {"--quiet", nullptr, ""},                                 // empty
      {"-x", nullptr, nullptr},                                 // an alias of nothing
  };
  const std::vector<std::string> problems = HelpProblems("prog", table);
  // Comparing the whole vector also checks that the other three rows give no message and that
  // problems come in table order.
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "prog's option --color has no help text (only a refused option or a one-dash alias may go "
                          "without)",
                          "prog's option --quiet has an empty help",
                          "prog's option -x has no help text (only a refused option or a one-dash alias may go "
                          "without)",
                      }));
}

}  // namespace
}  // namespace kalvenor::docs
