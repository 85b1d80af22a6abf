// A store whose batches are written on a thread of its own, beside the
// transfer: SendBatch hands a copy of the batch to the thread and returns at
// once, FinishBatch waits for its outcomes. At most one batch is on the
// thread (the host reads each batch's answer before it sends the next), so
// memory stays bounded by one batch. Everything else (the commit at the end
// of the poll, what a calls file asks) runs on the caller's thread once the
// thread is idle, so the store's commit point, and with it the rule that a
// call counts as stored only once committed, is the wrapped store's own.
// Without a thread (one could not be started) the batch is written in
// FinishBatch.
#ifndef KALVENOR_HOST_STORES_BACKGROUND_STORE_H_
#define KALVENOR_HOST_STORES_BACKGROUND_STORE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/collector/stores/call_store.h"
#include "host/reference/export/stored_calls.h"

namespace kalvenor::host {

class BackgroundStore final : public CallStore, public StoredCalls {
 public:
  // stored is what store answers a calls file (store itself, as the other
  // interface), asked on the caller's thread once the thread is idle.
  BackgroundStore(std::unique_ptr<CallStore> store, StoredCalls* stored);
  ~BackgroundStore() override;
  BackgroundStore(const BackgroundStore&) = delete;
  BackgroundStore& operator=(const BackgroundStore&) = delete;

  bool StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override;
  bool SendBatch(const std::vector<CallRow>& calls) override;
  bool FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) override;
  bool HoldsPollTransaction() const override { return store_->HoldsPollTransaction(); }
  BatchBounds Bounds() const override { return store_->Bounds(); }
  bool EndPoll() override;
  void PollBegins() override;
  std::string Vanished() override;
  bool LastMark(int64_t* mark) override;
  bool ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take, int64_t* last) override;
  bool ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) override;
  bool ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) override;
  bool WriteFileMark(const std::string& file, int64_t mark, int64_t size) override;
  bool FileMarkNames(std::vector<std::string>* files) override;
  bool RenameFileMark(const std::string& from, const std::string& to) override;
  const std::string& LastError() const override { return last_error_; }
  std::string TakeNote() override;
  const std::string& path() const override { return store_->path(); }

  // Whether batches go to the thread (false: it could not be started).
  bool threaded() const { return worker_.joinable(); }

 private:
  void Work();
  // Waits until no batch is on the thread; its result stays for FinishBatch.
  void WaitIdle();
  // After a call on the caller's thread: keeps the store's cause.
  bool Keep(bool ok);

  std::unique_ptr<CallStore> store_;
  StoredCalls* calls_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: a batch waits for the thread (pending_), or its outcome
  // waits for FinishBatch (done_).
  bool pending_ = false;
  bool done_ = false;
  bool stopping_ = false;
  std::vector<CallRow> batch_;
  std::vector<StoreOutcome> outcomes_;
  bool stored_ = false;
  std::string worker_error_;
  // The cause of the last failure, on the caller's thread.
  std::string last_error_;
  std::thread worker_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_BACKGROUND_STORE_H_
