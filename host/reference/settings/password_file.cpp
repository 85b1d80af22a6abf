#include "host/reference/settings/password_file.h"

#include <cstdio>
#include <string_view>

#include "host/reference/system/files.h"

namespace kalvenor::host {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The password as it stands, or the refusal of one too long to be used.
PasswordResult Checked(std::string password) {
  PasswordResult result;
  if (password.size() > kMaxCredentialLength) {
    result.error = "the password is longer than " + std::to_string(kMaxCredentialLength) + " bytes";
    return result;
  }
  result.ok = true;
  result.password = std::move(password);
  return result;
}

}  // namespace

PasswordResult ReadPasswordFile(const std::string& path) {
  std::string why;
  std::FILE* file = OpenForReading(path, &why);
  if (file == nullptr) {
    PasswordResult result;
    result.error = "cannot read the password file " + path + ": " + why;
    return result;
  }
  // Reads the first line, never more than a little past the longest
  // password that can be used (a byte-order mark before it included).
  std::string password;
  int c = 0;
  while ((c = std::fgetc(file)) != EOF && c != '\n' &&
         password.size() <= kUtf8ByteOrderMark.size() + kMaxCredentialLength + 1) {
    password.push_back(static_cast<char>(c));
  }
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) {
    PasswordResult result;
    result.error = "cannot read the password file " + path;
    return result;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // Notepad saves a UTF-8 file with a byte-order mark; it is no part of
  // the password.
  if (password.rfind(kUtf8ByteOrderMark, 0) == 0) password.erase(0, kUtf8ByteOrderMark.size());
  return Checked(std::move(password));
}

PasswordResult LoadPassword(const std::string& password_file, const char* env_value) {
  if (!password_file.empty()) return ReadPasswordFile(password_file);
  return Checked(env_value != nullptr ? env_value : "");
}

}  // namespace kalvenor::host
