/*
 * Remembers, once each, the paths at which nothing stood when they were noted, so that RemoveAll
 * can delete what the run created there.
 */
#include "host/collector/program/created_files.h"

#include "host/reference/system/files.h"

namespace kalvenor::host {

void CreatedFiles::Note(const std::string& path) {
  if (path.empty() || PathExists(path)) return;
  for (const std::string& known : paths_) {
    if (known == path) return;
  }
  paths_.push_back(path);
}

bool CreatedFiles::Made(const std::string& path) const {
  for (const std::string& known : paths_) {
    if (known == path) return true;
  }
  return false;
}

void CreatedFiles::RemoveAll() {
  for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
    // A noted path may never have been created, or be gone already.
    if (PathExists(*it)) RemoveFile(*it);
  }
  paths_.clear();
}

}  // namespace kalvenor::host
