#include "host/collector/stores/background_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

CallRow Call(const std::string& number) {
  CallRow call;
  call.number = number;
  call.called = "01456";
  call.start = "2024-01-01 10:00:00";
  call.duration_seconds = 60;
  call.amount = 1.5;
  return call;
}

std::unique_ptr<BackgroundStore> OpenStore(const std::string& path) {
  auto sqlite = std::make_unique<SqliteCallStore>();
  std::string error;
  EXPECT_TRUE(sqlite->Open(path, &error)) << error;
  StoredCalls* stored = sqlite.get();
  return std::make_unique<BackgroundStore>(std::move(sqlite), stored);
}

// The thread works on its own copy: the host's vector may be gone before
// the batch is finished (AddressSanitizer would see a read of freed rows).
TEST(BackgroundStoreTest, ASentBatchIsTheStoresOwnUntilItIsFinished) {
  testing::TempDir dir;
  std::unique_ptr<BackgroundStore> store = OpenStore(dir.File("calls.db"));
  ASSERT_TRUE(store->threaded());
  std::vector<CallRow> calls;
  for (int i = 0; i < 2000; ++i) calls.push_back(Call(std::to_string(100000 + i)));
  for (int round = 0; round < 3; ++round) {
    auto sent = std::make_unique<std::vector<CallRow>>(calls);
    ASSERT_TRUE(store->SendBatch(*sent));
    sent.reset();
    std::vector<StoreOutcome> outcomes;
    ASSERT_TRUE(store->FinishBatch(calls, &outcomes)) << store->LastError();
    ASSERT_EQ(outcomes.size(), calls.size());
    const StoreResult expected = round == 0 ? StoreResult::kNew : StoreResult::kAlreadyStored;
    for (size_t i = 0; i < outcomes.size(); ++i) ASSERT_EQ(outcomes[i].result, expected) << "round " << round << " call " << i;
    ASSERT_TRUE(store->EndPoll()) << store->LastError();
  }
  int64_t last = 0;
  ASSERT_TRUE(store->LastMark(&last));
  EXPECT_EQ(last, 2000);
}

// The signal mask of each thread of this process, from /proc.
std::vector<std::string> BlockedMasks() {
  std::vector<std::string> masks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) masks.push_back(line.substr(line.find_first_not_of(" \t", 7)));
    }
  }
  return masks;
}

// SIGINT, SIGTERM and SIGHUP stop and reopen the host: its own thread takes
// them, so the store's thread blocks them.
TEST(BackgroundStoreTest, TheStoresThreadLeavesTheStopSignalsToTheHost) {
  testing::TempDir dir;
  const std::vector<std::string> before = BlockedMasks();
  std::unique_ptr<BackgroundStore> store = OpenStore(dir.File("calls.db"));
  ASSERT_TRUE(store->threaded());
  const std::vector<std::string> during = BlockedMasks();
  ASSERT_EQ(during.size(), before.size() + 1) << "one thread more";
  const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
  int blocking = 0;
  for (const std::string& mask : during) {
    if ((std::stoull(mask, nullptr, 16) & wanted) == wanted) ++blocking;
  }
  int blocking_before = 0;
  for (const std::string& mask : before) {
    if ((std::stoull(mask, nullptr, 16) & wanted) == wanted) ++blocking_before;
  }
  EXPECT_EQ(blocking, blocking_before + 1);
  // The caller's own mask is as it was.
  sigset_t mine;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mine), 0);
  EXPECT_FALSE(sigismember(&mine, SIGINT));
}

}  // namespace
}  // namespace kalvenor::host
