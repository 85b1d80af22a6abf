#include "host/reference/settings/exit_status.h"

namespace kalvenor::host {
namespace {

const ExitStatusRow kExitStatusTable[] = {
    {0,
     "success or a requested stop, also during a poll; with --once/--polls, every poll that ran to its end "
     "succeeded"},
    {1,
     "with --once/--polls, a poll failed (its transfer, an answer other than 2xx, or a write of its calls to "
     "the database, CSV, log or trace) or fewer polls ran than asked for without a stop; with or without "
     "them, the SQLite file of --db was deleted, replaced or emptied while the host ran, or a full file "
     "system stopped the start (the database's tables or a new CSV's header could not be written), a fault "
     "that heals once room is made"},
    {2,
     "bad usage or set-up, and nothing was polled: a bad option or value (an empty value, an option given "
     "twice, a scheme other than http/https, a mistyped scheme or a password in --server, --port/--path "
     "against the URL, a request URL that libcurl refuses, --tick-ms below 10), the module, the password "
     "file, a file that cannot be opened, a database that another host holds or whose tables are not the "
     "host's, a SQLite file that is damaged, empty or emptied (restore it from a copy), or a connection "
     "string that holds a password; a refusal at start leaves no file it made"},
};

// The words of text on lines of at most width columns, each after indent
// blanks; the first line's indent is already written by the caller.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out;
  size_t column = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const size_t length = end - start;
    if (column > indent && column + 1 + length > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out.append(text, start, length);
    column += length;
    start = end + 1;
  }
  return out + '\n';
}

}  // namespace

std::span<const ExitStatusRow> HostExitStatusTable() { return kExitStatusTable; }

std::string ExitStatusUsage(size_t width) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : HostExitStatusTable()) {
    const std::string head = "  " + std::to_string(row.status) + "  ";
    text += head + Wrapped(row.meaning, head.size(), width);
  }
  return text;
}

}  // namespace kalvenor::host
