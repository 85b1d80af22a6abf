#include "host/collector/stores/background_store.h"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <utility>

namespace kalvenor::host {

BackgroundStore::BackgroundStore(std::unique_ptr<CallStore> store, StoredCalls* stored)
    : store_(std::move(store)), calls_(stored) {
  // The stop and reopen signals stay with the host's own thread; the new
  // thread inherits this mask.
  sigset_t blocked;
  sigset_t before;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal_number);
  const bool masked = pthread_sigmask(SIG_BLOCK, &blocked, &before) == 0;
  try {
    worker_ = std::thread(&BackgroundStore::Work, this);
  } catch (const std::exception&) {
    // No thread: FinishBatch writes the batch itself.
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BackgroundStore::~BackgroundStore() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundStore::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    // The caller touches neither the batch nor the store until done_.
    lock.unlock();
    bool stored = false;
    std::string error;
    try {
      stored = store_->StoreBatch(batch_, &outcomes_);
      if (!stored) error = store_->LastError();
    } catch (const std::exception&) {
      stored = false;
      error = "out of memory";
    }
    lock.lock();
    stored_ = stored;
    worker_error_ = std::move(error);
    pending_ = false;
    done_ = true;
    changed_.notify_all();
  }
}

void BackgroundStore::WaitIdle() {
  if (!worker_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
}

bool BackgroundStore::Keep(bool ok) {
  if (!ok) last_error_ = store_->LastError();
  return ok;
}

bool BackgroundStore::SendBatch(const std::vector<CallRow>& calls) {
  if (!worker_.joinable()) return true;
  WaitIdle();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy: the caller may move or clear its vector meanwhile. Assigning
    // over the last batch's rows reuses their memory.
    batch_ = calls;
    pending_ = true;
    done_ = false;
  }
  changed_.notify_all();
  return true;
}

bool BackgroundStore::FinishBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  if (worker_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    if (done_) {
      done_ = false;
      outcomes->swap(outcomes_);
      if (!stored_) last_error_ = worker_error_;
      return stored_;
    }
  }
  // Nothing was sent to the thread.
  return Keep(store_->StoreBatch(calls, outcomes));
}

bool BackgroundStore::StoreBatch(const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes) {
  WaitIdle();
  return Keep(store_->StoreBatch(calls, outcomes));
}

bool BackgroundStore::EndPoll() {
  WaitIdle();
  return Keep(store_->EndPoll());
}

void BackgroundStore::PollBegins() {
  WaitIdle();
  store_->PollBegins();
}

std::string BackgroundStore::Vanished() {
  WaitIdle();
  return store_->Vanished();
}

bool BackgroundStore::LastMark(int64_t* mark) {
  WaitIdle();
  return Keep(calls_->LastMark(mark));
}

bool BackgroundStore::ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take,
                                         int64_t* last) {
  WaitIdle();
  return Keep(calls_->ForEachStoredAfter(mark, take, last));
}

bool BackgroundStore::ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) {
  WaitIdle();
  return Keep(calls_->ForEachStoredBackFrom(mark, take));
}

bool BackgroundStore::ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) {
  WaitIdle();
  return Keep(calls_->ReadFileMark(file, found, mark, size));
}

bool BackgroundStore::WriteFileMark(const std::string& file, int64_t mark, int64_t size) {
  WaitIdle();
  return Keep(calls_->WriteFileMark(file, mark, size));
}

bool BackgroundStore::FileMarkNames(std::vector<std::string>* files) {
  WaitIdle();
  return Keep(calls_->FileMarkNames(files));
}

bool BackgroundStore::RenameFileMark(const std::string& from, const std::string& to) {
  WaitIdle();
  return Keep(calls_->RenameFileMark(from, to));
}

std::string BackgroundStore::TakeNote() {
  WaitIdle();
  return store_->TakeNote();
}

}  // namespace kalvenor::host
