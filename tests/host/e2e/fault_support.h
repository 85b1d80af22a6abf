// The fault tests' tools: file systems mounted for a test (a small tmpfs for
// a full disk, a read-only bind mount), the test run again in a user and
// mount namespace where the process is not root, and the simulator with
// valid calls.
#ifndef KALVENOR_TESTS_HOST_E2E_FAULT_SUPPORT_H_
#define KALVENOR_TESTS_HOST_E2E_FAULT_SUPPORT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "simulator/call_generator.h"

namespace kalvenor::host {

// A file system mounted on a folder for the life of the object.
class Mount {
 public:
  // A tmpfs of the given size, e.g. "96k".
  static std::unique_ptr<Mount> Tmpfs(const std::string& folder, const std::string& size, std::string* why) {
    ::mkdir(folder.c_str(), 0700);
    const std::string data = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, data.c_str()) != 0) {
      *why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder));
  }
  // source seen read-only at folder.
  static std::unique_ptr<Mount> ReadOnlyBind(const std::string& source, const std::string& folder,
                                             std::string* why) {
    ::mkdir(folder.c_str(), 0700);
    if (::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      *why = "cannot bind " + source + ": " + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<Mount> mount(new Mount(folder));
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      *why = "cannot make " + folder + " read-only: " + std::strerror(errno);
      return nullptr;
    }
    return mount;
  }
  // Gives a tmpfs another size (frees room, as an operator would).
  bool Resize(const std::string& size) {
    const std::string data = "size=" + size;
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, data.c_str()) == 0;
  }
  ~Mount() { ::umount2(folder_.c_str(), MNT_DETACH); }

 private:
  explicit Mount(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// Mounting needs root. An ordinary user gets the same where the kernel lets
// him make a user and mount namespace of his own (unshare -rm): the test is
// run again in one, by this same program with a filter for it alone, and
// is root there; its mounts are the namespace's and end with it. Where
// neither is possible the test is skipped, with the reason.
inline void RunInAUserNamespace() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::string out = ::testing::TempDir() + "kalvenor-userns-" + std::to_string(::getpid()) + ".out";
  const std::string unshare = "/usr/bin/unshare";
  {
    testing::Process probe(unshare, {"-rm", "true"}, testing::CleanEnvironment(), out, out);
    const std::optional<int> status = probe.Wait(std::chrono::milliseconds(30000));
    if (!probe.started() || status != 0) {
      const std::string said = ReadFile(out);
      std::remove(out.c_str());
      GTEST_SKIP() << "needs root, or a user and mount namespace (unshare -rm), to mount a small or "
                      "read-only file system: "
                   << (said.empty() ? "unshare -rm failed" : said);
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  testing::Process child(unshare, {"-rm", self, "--gtest_filter=" + name}, testing::CleanEnvironment(), out, out);
  ASSERT_TRUE(child.started()) << unshare;
  // The test's own limits bound it; this one only keeps a hang from lasting.
  const std::optional<int> status = child.Wait(std::chrono::milliseconds(80000));
  const std::string output = ReadFile(out);
  std::remove(out.c_str());
  ASSERT_TRUE(status.has_value()) << name << " in the namespace did not end:\n" << output;
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << name << " did not pass there:\n" << output;
}

// Runs the rest of the test here as root, or the whole test again in a user
// and mount namespace (and returns), or skips it.
#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) {  \
    RunInAUserNamespace(); \
    return;                \
  }

// Fills a file system up to about keep bytes of free room.
inline void Fill(const std::string& folder, long keep) {
  std::string block(4096, 'x');
  const std::string path = folder + "/filler";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::setvbuf(out, nullptr, _IONBF, 0);
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {
  }
  std::fclose(out);
  // Give back the room asked for.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > keep) ::truncate(path.c_str(), info.st_size - keep);
}

inline std::set<std::string> DbKeys(const std::string& path) {
  std::set<std::string> keys;
  for (const std::string& row : DbRows(path)) keys.insert(row.substr(0, row.rfind('|')));
  return keys;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class HostFaults : public HostEndToEnd {
 protected:
  // The simulator with calls valid lines, optionally slow.
  int StartCalls(int calls, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--calls",         std::to_string(calls), "--seed", "5", "--invalid-share",
                                     "0",               "--dropped-share",     "0"};
    args.insert(args.end(), more.begin(), more.end());
    return StartSim(args);
  }
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_E2E_FAULT_SUPPORT_H_
