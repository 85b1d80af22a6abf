// The password of kalvenor-host and of aoc-sim: the first line of a file,
// read by one function for both, so that a file that one program accepts
// gives the other the same password.
#ifndef KALVENOR_HOST_SETTINGS_PASSWORD_FILE_H_
#define KALVENOR_HOST_SETTINGS_PASSWORD_FILE_H_

#include <cstddef>
#include <string>

namespace kalvenor::host {

// The longest user name or password that fits the driver's buffers (the
// callbacks get 255 bytes, the terminating NUL included).
inline constexpr size_t kMaxCredentialLength = 254;

struct PasswordResult {
  bool ok = false;
  std::string password;
  std::string error;  // never holds the password
};

// The first line of the file, without its line end (LF or CR LF) and
// without a leading UTF-8 byte-order mark (Notepad writes one). Refused: a
// file that cannot be read, a password longer than kMaxCredentialLength.
PasswordResult ReadPasswordFile(const std::string& path);

// kalvenor-host's password: the password file's when a file is named;
// otherwise env_value (which may be null: no password).
PasswordResult LoadPassword(const std::string& password_file, const char* env_value);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_PASSWORD_FILE_H_
