/*
 * Turns the arguments of aoc-sim into a checked set of server options in two stages.
 * ParseCommandLine hands the option table to the shared parser, which calls back one small setter
 * per option; a setter checks the form of its value and writes it into the result, or returns an
 * error text. LoadCommandLineFiles must run afterwards on that same result, because only then are
 * the pairing of options, the file contents and the options as a whole looked at. In both stages
 * an empty text means success. The usage text and the list of option specs come from the same
 * table.
 */
#include "simulator/command_line.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "host/reference/settings/option_parser.h"
#include "host/reference/settings/password_file.h"
#include "host/reference/system/files.h"

namespace kalvenor::sim {
namespace {

// 16777216 bytes, the largest piece --chunk takes; it fits a 32-bit size_t, so the casts in
// SetChunk lose nothing.
constexpr std::uint64_t kMaxPiece = 16u << 20;

// Succeeds only if the whole text is one decimal number up to `max`. from_chars takes no leading
// blank or sign for an unsigned type and reports overflow through `ec`; the `ptr == end` test
// refuses a tail, as in "80x". `value` may already be overwritten when this returns false, so
// callers use it only after success.
bool ReadNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

// Reads the same way in every locale: "0.1" is taken, while "0,1" stops at the comma and is
// refused. Only the form is checked here, not the range from 0 to 1.
bool ReadShare(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Each setter stores one option's value, or returns what is wrong with it.
using Setter = std::string (*)(CommandLine&, std::string_view);

// A row of the table: the option as the shared parser reads it, and its
// setter (none for a refused option).
struct SimOption {
  // `spec` is what OptionSpecs hands out; `set` stays null in a row that has no setter, such as
  // --password.
  host::OptionSpec spec;
  Setter set = nullptr;
};

std::string SetPort(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  if (!ReadNumber(v, 65535, n)) return "--port needs a number from 0 to 65535";
  c.options.port = static_cast<int>(n);
  return {};
}
std::string SetCalls(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  if (!ReadNumber(v, kMaxCalls, n)) return "--calls needs a number from 0 to " + std::to_string(kMaxCalls);
  c.options.generator.calls = static_cast<int>(n);
  return {};
}
std::string SetSeed(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  // With UINT64_MAX as the limit the comparison refuses nothing; a larger number fails because
  // from_chars reports it as out of range.
  if (!ReadNumber(v, UINT64_MAX, n)) return "--seed needs a whole number from 0 up";
  c.options.generator.seed = n;
  return {};
}
std::string SetInvalidShare(CommandLine& c, std::string_view v) {
  if (!ReadShare(v, c.options.generator.invalid_share)) return "--invalid-share needs a number like 0.1";
  return {};
}
std::string SetDroppedShare(CommandLine& c, std::string_view v) {
  if (!ReadShare(v, c.options.generator.dropped_share)) return "--dropped-share needs a number like 0.1";
  return {};
}
std::string SetPrefix(CommandLine& c, std::string_view v) {
  c.options.generator.prefix = v;
  return {};
}
std::string SetUser(CommandLine& c, std::string_view v) {
  c.options.user = v;
  return {};
}
// Keeps only the path. The file is opened in LoadCommandLineFiles, so --user and --password-file
// may come in either order.
std::string SetPasswordFile(CommandLine& c, std::string_view v) {
  c.password_file = v;
  return {};
}
std::string SetBody(CommandLine& c, std::string_view v) {
  c.body_file = v;
  return {};
}
std::string SetChunk(CommandLine& c, std::string_view v) {
  // Splits at the first dash: "100-200" gives low 100 and high 200, and "4096" gives 4096 for
  // both, a fixed size. "-5" and "5-" fail on their empty half, "1-2-3" on the second dash left in
  // "2-3".
  const std::size_t dash = v.find('-');
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool ok = false;
  if (dash == std::string_view::npos) {
    ok = ReadNumber(v, kMaxPiece, low);
    high = low;
  } else {
    ok = ReadNumber(v.substr(0, dash), kMaxPiece, low) && ReadNumber(v.substr(dash + 1), kMaxPiece, high);
  }
  // Zero is refused because a ChunkRange with min 0 means no chunking at all to PlanPieces.
  if (!ok || low == 0 || high < low) {
    return "--chunk needs a size N or a range MIN-MAX, from 1 to " + std::to_string(kMaxPiece) +
           " bytes";
  }
  c.options.chunk = ChunkRange{static_cast<std::size_t>(low), static_cast<std::size_t>(high)};
  return {};
}
std::string SetLineEnd(CommandLine& c, std::string_view v) {
  const auto mode = ParseLineEnd(v);
  if (!mode) return "--line-end needs crlf, lf, cr or mixed";
  c.options.line_end = *mode;
  return {};
}
std::string SetDelay(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  if (!ReadNumber(v, kMaxDelayMs, n)) return "--delay-ms needs a number from 0 to " + std::to_string(kMaxDelayMs);
  c.options.delay_ms = static_cast<int>(n);
  return {};
}
std::string SetStatus(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  // ReadNumber checks only the upper limit, so the lower one is tested here, after `n` has been
  // read.
  if (!ReadNumber(v, 599, n) || n < 200) return "--status needs a code from 200 to 599";
  c.options.status = static_cast<int>(n);
  return {};
}
std::string SetLocation(CommandLine& c, std::string_view v) {
  for (const char ch : v) {
    // The value goes into a header line, which a CR or LF would end early. The cast matters where
    // char is signed: bytes from 0x80 up would otherwise be negative and count as control
    // characters.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return "--location may not hold control characters";
  }
  c.options.location = v;
  return {};
}
std::string SetCutAfter(CommandLine& c, std::string_view v) {
  std::uint64_t n = 0;
  // The limit is that of size_t, so the cast below cannot shorten the count on a 32-bit build.
  if (!ReadNumber(v, SIZE_MAX, n)) return "--cut-after needs a byte count";
  c.options.cut_after = static_cast<std::size_t>(n);
  return {};
}
std::string SetStall(CommandLine& c, std::string_view) {
  c.options.stall = true;
  return {};
}
std::string SetCert(CommandLine& c, std::string_view v) {
  c.options.tls_cert_file = v;
  return {};
}
std::string SetKey(CommandLine& c, std::string_view v) {
  c.options.tls_key_file = v;
  return {};
}
// Serves both --help and -h. The main program tests this flag before the error text, so usage is
// printed even if an error was recorded too.
std::string SetHelp(CommandLine& c, std::string_view) {
  c.help = true;
  return {};
}

// One row per option: the parser and the usage text both read this table.
const SimOption kOptions[] = {
    {{"--port", "N", "port on 127.0.0.1; 0 (the default) picks a free one"}, SetPort},
    {{"--calls", "N", "number of generated lines (default 20)"}, SetCalls},
    {{"--seed", "N", "seed of the generated lines and random chunk sizes (default 1)"}, SetSeed},
    {{"--invalid-share", "F", "share of invalid lines, 0 to 1 (default 0.1)"}, SetInvalidShare},
    {{"--dropped-share", "F", "share of lines whose flag is not false, 0 to 1 (default 0.1)"}, SetDroppedShare},
    {{"--prefix", "TEXT", "put TEXT in front of most numbers (e.g. 385)"}, SetPrefix},
    {{"--user", "NAME", "require Basic authentication as NAME (with --password-file)"}, SetUser},
    {{"--password-file", "FILE", "the password: the first line of FILE"}, SetPasswordFile},
    {{"--body", "FILE", "serve the bytes of FILE as they are instead of generated lines"}, SetBody},
    {{"--chunk", "N|MIN-MAX", "chunked transfer in pieces of N bytes, or of random sizes in the range"}, SetChunk},
    {{"--line-end", "MODE", "crlf (default), lf, cr or mixed line ends for generated lines"}, SetLineEnd},
    {{"--delay-ms", "N", "wait N ms before each piece of the body"}, SetDelay},
    {{"--status", "CODE", "answer with this HTTP status (the body is still sent)"}, SetStatus},
    {{"--location", "URL", "send this Location header with every authorized answer (e.g. with --status 301)"},
     SetLocation},
    {{"--cut-after", "BYTES", "close the connection after BYTES body bytes, unfinished"}, SetCutAfter},
    {{"--stall", nullptr, "send the headers, then nothing until stopped"}, SetStall},
    {{"--tls-cert", "FILE", "serve HTTPS with this PEM certificate (with --tls-key)"}, SetCert},
    {{"--tls-key", "FILE", "the PEM private key of --tls-cert"}, SetKey},
    {{"--help", nullptr, "show this text"}, SetHelp},
    {{"-h", nullptr, nullptr}, SetHelp},
    // Known, so that it is refused with the way to give a password.
    {{"--password", nullptr, nullptr, "--password is not accepted: give the password with --password-file FILE"}},
};

// The whole file, read as bytes (on Windows through its wide name).
bool ReadFile(const std::string& path, std::string& content) {
  // Required by OpenForReading but not passed on; the caller's message names only the path.
  std::string why;
  std::FILE* file = host::OpenForReading(path, &why);
  if (file == nullptr) return false;
  char buffer[16384];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
  // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart; it
  // has to be asked before fclose ends the stream. After a failure `content` may hold part of the
  // file.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  return !read_error;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  result.error = host::ReadOptions(std::span<const SimOption>(kOptions), args,
                                   [&](const SimOption& option, const std::string& value) {
                                     // `set` is null in the --password row, so the parser has to
                                     // refuse such a row before it gets here.
                                     return option.set(result, value);
                                   });
  return result;
}

std::string LoadCommandLineFiles(CommandLine& command_line) {
  SimOptions& options = command_line.options;
  // True when exactly one of the two is given. An empty user name counts as none.
  if (options.user.empty() != command_line.password_file.empty()) {
    return "--user and --password-file go together";
  }
  if (!command_line.password_file.empty()) {
    // The host's own reading: one file gives both programs one password.
    host::PasswordResult password = host::ReadPasswordFile(command_line.password_file);
    if (!password.ok) return password.error;
    options.password = std::move(password.password);
  }
  if (!command_line.body_file.empty()) {
    std::string content;
    if (!ReadFile(command_line.body_file, content)) {
      return "cannot read the body file " + command_line.body_file;
    }
    options.fixed_body = std::move(content);
  }
  // Comes last so that the check sees the password and the body already in place. An earlier
  // return leaves the options partly filled, so they are usable only after an empty result.
  return CheckSimOptions(options);
}

std::string UsageText() {
  return "Usage: aoc-sim [options]\n"
         "An AOC server for demos and tests, on 127.0.0.1 only. The first line on standard\n"
         "output is the base URL; SIGINT or SIGTERM stops it.\n\nOptions:\n" +
         host::OptionUsage(std::span<const SimOption>(kOptions), 30) +
         "\nThe password is never taken from the command line.\n";
}

// Copies a spec from every row, including -h and --password, which carry no help text.
std::vector<host::OptionSpec> OptionSpecs() {
  std::vector<host::OptionSpec> specs;
  for (const SimOption& option : kOptions) specs.push_back(option.spec);
  return specs;
}

}  // namespace kalvenor::sim
