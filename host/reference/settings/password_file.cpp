#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/reference/settings/options.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

PasswordResult LoadPassword(const std::string& password_file, const char* env_value) {
  PasswordResult result;
  if (password_file.empty()) {
    result.password = env_value != nullptr ? env_value : "";
  } else {
    std::FILE* file = OpenForReading(password_file);
    if (file == nullptr) {
      result.error = "cannot read the password file " + password_file + ": " + std::strerror(errno);
      return result;
    }
    // Reads the first line, never more than a little past the longest
    // password that can be used.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n' && result.password.size() <= kMaxCredentialLength + 1) {
      result.password.push_back(static_cast<char>(c));
    }
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
      result.error = "cannot read the password file " + password_file;
      return result;
    }
    if (!result.password.empty() && result.password.back() == '\r') result.password.pop_back();
    // Notepad saves a UTF-8 file with a byte-order mark; it is no part of
    // the password.
    if (result.password.rfind(kUtf8ByteOrderMark, 0) == 0) result.password.erase(0, kUtf8ByteOrderMark.size());
  }
  if (result.password.size() > kMaxCredentialLength) {
    result.password.clear();
    result.error = "the password is longer than " + std::to_string(kMaxCredentialLength) + " bytes";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kalvenor::host
