// The parts of OutputFile in host/reference/system/files.h that are the same on every
// system; opening, one write of the system and closing are in files_posix.cpp
// and files_windows.cpp.
#include <cerrno>
#include <utility>

#include "host/reference/system/files.h"

namespace kalvenor::host {

OutputFile::~OutputFile() { Close(); }

void OutputFile::TakeFrom(OutputFile& other) {
  if (&other == this) return;
  Close();
  fd_ = other.fd_;
  owned_ = other.owned_;
  regular_ = other.regular_;
  append_ = other.append_;
  what_ = std::move(other.what_);
  path_ = std::move(other.path_);
  other.fd_ = -1;
  other.owned_ = false;
  other.regular_ = false;
  other.append_ = false;
}

std::string OutputFile::Name() const {
  if (!path_.empty()) return path_;
  // Descriptor 2 is standard error on both systems.
  return fd_ == 2 ? "(standard error)" : "(standard output)";
}

std::string OutputFile::Failure(const char* verb) const {
  return std::string("cannot ") + verb + " the " + what_ + " " + Name() + ": " + SystemErrorText(errno);
}

bool OutputFile::Write(std::string_view bytes, std::string* error) {
  if (fd_ < 0) {
    *error = "the " + what_ + " " + Name() + " is not open";
    return false;
  }
  while (!bytes.empty()) {
    size_t written = 0;
    if (!WriteOnce(bytes, &written, error)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void NoteIfMoved(const OutputFile& file, const char* what, std::string* moved) {
  if (!file.is_open() || file.path().empty() || SameFile(file.path(), file)) return;
  *moved += std::string(moved->empty() ? "" : ", ") + what + " " + file.path();
}

}  // namespace kalvenor::host
