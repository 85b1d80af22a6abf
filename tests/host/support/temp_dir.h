// A private folder for one test, removed with everything in it afterwards.
#ifndef KALVENOR_TESTS_HOST_TEMP_DIR_H_
#define KALVENOR_TESTS_HOST_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kalvenor::host::testing {

// Owns one folder for its lifetime: the constructor makes it, the destructor removes it. Copying
// is deleted because the first copy destroyed would remove the folder under the other.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvenor-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload taking an error_code reports failure without a filesystem_error, which would
    // end the process if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_TEMP_DIR_H_
