// What a calls file beside a store asks of the store: the calls stored after
// a mark, in the order they were stored, and the file's own mark, which the
// store keeps beside the calls so that a file and a database can be checked
// against each other. The store's side is host/collector/stores.
#ifndef KALVENOR_HOST_EXPORT_STORED_CALLS_H_
#define KALVENOR_HOST_EXPORT_STORED_CALLS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/reference/events/call_row.h"

namespace kalvenor::host {

class StoredCalls {
 public:
  virtual ~StoredCalls() = default;

  // The mark of the last stored call (0 when there is none).
  virtual bool LastMark(int64_t* mark) = 0;
  // Passes every call stored after mark, in the order they were stored;
  // *last gets the mark of the last one passed (mark, when none).
  virtual bool ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take,
                                  int64_t* last) = 0;
  // Passes the calls stored up to mark (mark itself included), the last
  // first, each with its own mark, for as long as take returns true.
  virtual bool ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) = 0;
  // How far a calls file holds the stored calls: the mark of the last call
  // written to it, and the file's size after that write.
  virtual bool ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) = 0;
  virtual bool WriteFileMark(const std::string& file, int64_t mark, int64_t size) = 0;
  // The names of the files that have a mark, and a mark moved to another
  // name (a file's mark found under an older spelling of its name).
  virtual bool FileMarkNames(std::vector<std::string>* files) = 0;
  virtual bool RenameFileMark(const std::string& from, const std::string& to) = 0;

  // The cause of the last failure, for the log.
  virtual const std::string& LastError() const = 0;
  // The store as messages name it.
  virtual const std::string& path() const = 0;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EXPORT_STORED_CALLS_H_
