// ReadPasswordFile over any file: each input is written to one file in a
// folder of this process's own (made at the start, removed at the end) and
// read back.
//
// The password is the file's first line, taken here plainly: the bytes up
// to the first line feed, less a carriage return right before it and a
// UTF-8 byte-order mark at its start; longer than kMaxCredentialLength, it
// is refused with an error and no password. So a password read is never
// longer than that, holds no line feed and no error comes with it. It
// holds a carriage return or begins with a byte-order mark only where the
// line held one that is not its end or its one leading mark ("a\rb",
// "\xEF\xBB\xBF\xEF\xBB\xBFp": the reader's rule keeps those bytes).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "host/reference/settings/password_file.h"

namespace kalvenor::fuzz {
namespace {

std::string folder;
std::string path;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void MakeFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "kalvenor-password-fuzz-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder = name;
  path = folder + "/password";
  std::atexit(RemoveFolder);
}

void Write(std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(std::fclose(file) == 0);
}

std::string FirstLine(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (line.substr(0, kMark.size()) == kMark) line.remove_prefix(kMark.size());
  return std::string(line);
}

void Check(std::string_view bytes) {
  Write(bytes);
  const host::PasswordResult result = host::ReadPasswordFile(path);
  const std::string line = FirstLine(bytes);
  FUZZ_CHECK(result.ok == (line.size() <= host::kMaxCredentialLength));
  if (!result.ok) {
    FUZZ_CHECK(!result.error.empty());
    FUZZ_CHECK(result.password.empty());
    return;
  }
  FUZZ_CHECK(result.error.empty());
  FUZZ_CHECK(result.password.size() <= host::kMaxCredentialLength);
  FUZZ_CHECK(result.password.find('\n') == std::string::npos);
  FUZZ_CHECK(result.password == line);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kalvenor::fuzz::MakeFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kalvenor::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
