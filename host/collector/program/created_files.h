// The files a run creates while it sets up: a refusal at start (exit 2)
// removes them again, so that a bad setting leaves no empty database, lock,
// log or calls file behind.
#ifndef KALVENOR_HOST_CREATED_FILES_H_
#define KALVENOR_HOST_CREATED_FILES_H_

#include <string>
#include <vector>

namespace kalvenor::host {

class CreatedFiles {
 public:
  // Called before path is opened: remembers it when nothing stands there
  // yet (a file that existed is never removed).
  void Note(const std::string& path);
  // Whether path was noted as not standing yet: this run makes it.
  bool Made(const std::string& path) const;
  // Asks for RemoveAll at the end of a run that is not a set-up error: a
  // start stopped by a full disk, which heals, must leave no empty
  // database that the next start would take for an emptied one.
  void RemoveAtEnd() { remove_at_end_ = true; }
  bool remove_at_end() const { return remove_at_end_; }
  // Removes the remembered files, the last made first. Called once every
  // file is closed.
  void RemoveAll();

 private:
  std::vector<std::string> paths_;
  bool remove_at_end_ = false;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CREATED_FILES_H_
