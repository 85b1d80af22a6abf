// The store of delivered calls, with one implementation per database (SQLite
// and PostgreSQL). Each call is stored once, under a key of number, called
// number, start and duration; one transaction per poll; a call counts as
// stored only once its transaction has committed. Stored calls are numbered
// in the order they were stored, so that a calls file beside the store can
// follow them (the export mark).
#ifndef KALVENOR_HOST_CALL_STORE_H_
#define KALVENOR_HOST_CALL_STORE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "host/call_row.h"

namespace kalvenor::host {

enum class StoreResult {
  kNew,            // added to the open transaction
  kAlreadyStored,  // held already, with the same amount
  kConflict,       // held already, with another amount: the stored one is kept, the
                   // delivery goes to the conflicts table in the open transaction
  kError,          // not stored; LastError says why
};

class CallStore {
 public:
  virtual ~CallStore() = default;

  // Begins the poll's transaction; commits one that is still open first.
  virtual bool Begin() = 0;
  // Without an open transaction (Begin failed, or the database rolled the
  // transaction back after an error) nothing is stored: kError. For a
  // conflict, stored_amount gets the amount the database holds.
  virtual StoreResult Insert(const CallRow& call, double* stored_amount = nullptr) = 0;
  virtual bool in_transaction() const = 0;
  // Commits the open transaction, if any. On failure it is rolled back and
  // LastError holds the database's cause.
  virtual bool Commit() = 0;

  // The number of the last stored call (0 when there is none).
  virtual bool LastRowid(int64_t* rowid) = 0;
  // Passes every stored call numbered above after, in the order they were
  // stored; *last gets the highest number passed (after, when none).
  virtual bool ForEachStoredAfter(int64_t after, const std::function<void(const CallRow&)>& take,
                                  int64_t* last) = 0;

  // How far a calls file holds the stored calls: the number of the last
  // call written to it, and the file's size after that write.
  virtual bool ReadExportMark(const std::string& file, bool* found, int64_t* rowid, int64_t* size) = 0;
  virtual bool WriteExportMark(const std::string& file, int64_t rowid, int64_t size) = 0;

  // The cause of the last failure, for the log.
  virtual const std::string& LastError() const = 0;
  // A note for the log since the last call (e.g. that the connection was
  // lost and made again), or empty. Clears it.
  virtual std::string TakeNote() { return std::string(); }
  // The database as messages name it: a file, or a connection string.
  virtual const std::string& path() const = 0;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_H_
