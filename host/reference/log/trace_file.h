// The raw HTTP conversation as the driver forwards it: sent blocks and
// received bytes, written as they are, to a file only its owner can read.
// As a sink it takes the trace events: written out at least once a second
// while the poll runs (on the clock of platform/os/env.h), every sent block
// at once, a failed write failing the poll.
#ifndef KALVENOR_HOST_TRACE_FILE_H_
#define KALVENOR_HOST_TRACE_FILE_H_

#include <cstddef>
#include <string>

#include "host/reference/events/poll_sink.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {

class TraceFile final : public PollSink {
 public:
  TraceFile();
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates or truncates the file with mode 0600 (also when it existed with
  // another mode), never through a symbolic link. False with a message.
  bool Open(const std::string& path, std::string* error);
  // Writes what is buffered, then opens the path anew for appending (after
  // the file was moved away for rotation).
  bool Reopen(std::string* error);

  // Gathered in a block of about 64 KiB, written when it is full; a failed
  // write shows in TakeError.
  void Write(const unsigned char* bytes, size_t length);
  void Flush();
  // Flush when the clock has moved to another second since the last write,
  // so that a reader can follow a long transfer.
  void FlushIfDue();

  unsigned TakesFrequent() const override { return kTrace; }
  // Sent blocks are few; each is written at once, so that a reader follows.
  void TraceSent(const unsigned char* block, size_t length) override {
    Write(block, length);
    Flush();
  }
  void TraceReceived(const unsigned char* bytes, size_t length) override { Write(bytes, length); }
  void Tick() override { FlushIfDue(); }
  void FinishPoll(PollStats* stats, PollFailures* failures) override;
  void Reopen(const std::string& why, Reopened* reopened) override;
  void FindMoved(std::string* moved) const override;

  // The first write error since the last call, or empty. Clears it.
  std::string TakeError();

  const std::string& path() const { return path_; }
  const OutputFile& file() const { return out_; }

 private:
  OutputFile out_;
  std::string path_;
  std::string buffer_;
  std::string error_;
  double last_write_;  // the clock's reading at the last write
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_TRACE_FILE_H_
