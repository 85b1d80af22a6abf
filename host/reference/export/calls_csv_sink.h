// The calls file as a sink of the poll's events. Without a store it gets
// every delivered call, and rows of a failed write wait for the next poll.
// Beside a store it holds each stored call once, in the order they were
// stored, and the store records how far (the file's mark, under the file's
// canonical name): after every poll the calls stored since the mark are
// written, the file synced and the mark moved on. A file found shorter than
// its mark, at start or before a poll's rows, gets the calls it lost again.
// That the file is exactly the store's calls is this sink's job alone; the
// store only answers which calls it stored after a mark.
#ifndef KALVENOR_HOST_EXPORT_CALLS_CSV_SINK_H_
#define KALVENOR_HOST_EXPORT_CALLS_CSV_SINK_H_

#include <cstdint>
#include <string>

#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"
#include "host/reference/export/calls_csv_file.h"
#include "host/reference/export/stored_calls.h"

namespace kalvenor::host {

class CallsCsvSink final : public PollSink {
 public:
  explicit CallsCsvSink(HostLines* log) : log_(log) {}

  // Opens the file (CallsCsvFile::Open).
  bool Open(const std::string& path, std::string* error, std::string* note) { return file_.Open(path, error, note); }

  // At start, beside a store: the file's mark is found under its canonical
  // name (CanonicalFilePath), or under another spelling of it, which is
  // renamed; bytes past the mark (written by a run that was stopped before
  // it could record them) are cut back; a file shorter than its mark has
  // the calls it no longer holds written again; then every call stored
  // since the mark is written. A calls file new to the store starts with
  // the calls stored from now on when it holds no row yet, and is refused
  // when it does. open_note (Open's) is logged unless the shortened file's
  // line says it. False with a message when the store cannot be read, the
  // file cannot be cut back or it is refused.
  bool Follow(StoredCalls* store, const std::string& open_note, std::string* error);

  unsigned TakesFrequent() const override { return kCalls; }
  void CallDelivered(const DeliveredCall& delivered) override;
  // With a store: the calls it stored in this poll written, unless the run
  // ends because the store is gone (their commit is lost with it). Without
  // one: the waiting rows written. Failures are recorded for the poll.
  void FinishPoll(PollStats* stats, PollFailures* failures) override;
  void Reopen(const std::string& why, Reopened* reopened) override;
  void FindMoved(std::string* moved) const override;

  const CallsCsvFile& file() const { return file_; }

 private:
  bool StartNew(std::string* error);
  std::string KnownFiles() const;
  bool FindMark(bool* found, int64_t* mark, int64_t* size, std::string* error);
  // Brings a file shorter than its mark back to the last call it holds
  // whole and logs it; the calls after are then written by Export. False
  // with a message when its rows are not the store's or it cannot be cut.
  bool TakeUpShortened(int64_t found_size, std::string* error);
  // Writes the calls stored since the mark, syncs the file and moves the
  // mark; a failure is recorded, and the calls are written at the next poll.
  void Export(PollFailures* failures);
  std::string CannotInStore(const std::string& what) const;

  HostLines* log_;
  CallsCsvFile file_;
  StoredCalls* store_ = nullptr;
  std::string key_;         // the file's name in the store (CanonicalFilePath)
  int64_t mark_ = 0;        // the last stored call in the file
  int64_t mark_size_ = -1;  // the file's size after it
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_EXPORT_CALLS_CSV_SINK_H_
