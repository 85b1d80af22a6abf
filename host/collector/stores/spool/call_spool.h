// The spool: the calls that the database could not take, kept in a file of
// their own until it takes them (spool_record.h gives the format). Calls are
// added in order, each key once; added calls count as spooled only once
// Commit has written and synced them. The calls are held in memory too (at
// most the limit), so the store reads them from there. One host per spool:
// a lock file beside it (PATH.lock) is locked while it is open, so that
// the spool itself may be replaced by a rename.
#ifndef KALVENOR_HOST_STORES_SPOOL_CALL_SPOOL_H_
#define KALVENOR_HOST_STORES_SPOOL_CALL_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/collector/stores/spool/spool_record.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {

class CallSpool {
 public:
  // Opens the spool at path, made (mode 0600) when missing, and reads its
  // calls. A last record cut short (a write that did not end) is dropped
  // from the file, and *note says so; a file that is no spool, of another
  // version, or with a damaged record is refused. limit bounds the calls
  // it holds. False with a message.
  bool Open(const std::string& path, size_t limit, std::string* note, std::string* error);

  enum class Added { kAdded, kAlreadyIn, kFull };
  // Adds the call, spooled at now, unless its key is in the spool already or
  // the spool holds limit calls.
  Added Add(const CallRow& call, int64_t now);
  // Writes the calls added since the last commit and syncs the file. On a
  // failure they are taken out again (*lost says how many) and the file is
  // cut back to the calls committed before.
  bool Commit(size_t* lost, std::string* error);
  // Takes the first count committed calls out: the database holds them.
  // The rest are written to a new file that replaces the old one.
  bool DropFront(size_t count, std::string* error);

  // The committed calls, in their order (calls added since come after).
  const std::vector<SpooledCall>& calls() const { return calls_; }
  size_t committed() const { return committed_; }
  size_t limit() const { return limit_; }
  // The Unix time at which the oldest committed call was spooled; 0 when
  // none waits.
  int64_t oldest() const { return committed_ == 0 ? 0 : calls_.front().spooled_at; }
  const std::string& path() const { return path_; }

 private:
  static std::string Key(const CallRow& call);
  bool Read(std::string* note, std::string* error);
  void ForgetUncommitted();
  // Takes the first count calls out of memory.
  void Forget(size_t count);

  std::string path_;
  size_t limit_ = 0;
  ProcessLock lock_;
  OutputFile file_;
  std::vector<SpooledCall> calls_;
  std::unordered_set<std::string> keys_;
  size_t committed_ = 0;
  int64_t committed_size_ = 0;  // the file's bytes that hold the committed calls
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_SPOOL_CALL_SPOOL_H_
