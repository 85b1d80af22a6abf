// What differs between the programs' tables in code and the docs' tables:
// each function returns one message per difference, naming the file and
// the option or status, and nothing when they agree.
#ifndef KALVENOR_TESTS_DOCS_DOCS_COMPARE_H_
#define KALVENOR_TESTS_DOCS_DOCS_COMPARE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference/settings/exit_status.h"
#include "host/reference/settings/option_parser.h"

namespace kalvenor::docs {

// The options that program's --help lists (the rows with a help text)
// against the option table under heading in the Markdown text of file: the
// same names, each in one row, with the same value names. A row may give
// several options; an option given twice in one row ("`--chunk N` or
// `--chunk MIN-MAX`") takes the values joined with "|", as its value name
// in code is written. The meanings are not compared: the docs say more.
std::vector<std::string> OptionProblems(std::string_view program, std::span<const host::OptionSpec> specs,
                                        std::string_view file, std::string_view text, std::string_view heading);

// The exit-status table under heading against the code's: the same
// statuses, each once, each meaning the same text once its backticks are
// dropped.
std::vector<std::string> ExitStatusProblems(std::span<const host::ExitStatusRow> statuses, std::string_view file,
                                            std::string_view text, std::string_view heading);

// Every row of program's table has a help text, except a refused option
// and a one-dash alias ("-h") of a row with one ("--help").
std::vector<std::string> HelpProblems(std::string_view program, std::span<const host::OptionSpec> specs);

}  // namespace kalvenor::docs

#endif  // KALVENOR_TESTS_DOCS_DOCS_COMPARE_H_
