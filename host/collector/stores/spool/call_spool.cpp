/*
 * Keeps a list of calls in memory in step with an append-only file. committed_ divides calls_:
 * those before it are in the file, those after it are only in memory, while keys_ holds the keys
 * of both. Open locks, opens and reads the file; Add then changes memory alone, Commit appends the
 * tail in one write, and DropFront takes calls off the head by cutting or replacing the file.
 * committed_size_ follows the file's good length, to which a failed Commit goes back.
 */
#include "host/collector/stores/spool/call_spool.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace kalvenor::host {
namespace {

constexpr char kWhat[] = "spool";

bool ReadWhole(const std::string& path, std::string* bytes, std::string* error) {
  std::string why;
  std::FILE* in = OpenForReading(path, &why);
  if (in == nullptr) {
    *error = "cannot read the spool " + path + ": " + why;
    return false;
  }
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, count);
  // fread gives 0 at the end and on an error alike; ferror tells them apart and must be asked
  // before the close.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) *error = "cannot read the spool " + path;
  return !failed;
}

}  // namespace

// The NUL between fields keeps number "12" with called "3" apart from number "1" with called "23".
std::string CallSpool::Key(const CallRow& call) {
  std::string key;
  key.reserve(call.number.size() + call.called.size() + call.start.size() + 24);
  key += call.number;
  key.push_back('\0');
  key += call.called;
  key.push_back('\0');
  key += call.start;
  key.push_back('\0');
  key += std::to_string(call.duration_seconds);
  return key;
}

bool CallSpool::Open(const std::string& path, size_t limit, std::string* note, std::string* error) {
  path_ = path;
  limit_ = limit;
  bool busy = false;
  // Locked before the spool is opened, as Read may write to the file or cut it.
  if (!lock_.Acquire(path + ".lock", &busy, error)) {
    if (busy) *error = "the spool " + path + " is in use by another kalvenor-host; give each host its own --spool";
    return false;
  }
  if (!file_.Open(kWhat, path, OpenMode::kAppend, true, error)) return false;
  return Read(note, error);
}

bool CallSpool::Read(std::string* note, std::string* error) {
  std::string bytes;
  if (!ReadWhole(path_, &bytes, error)) return false;
  if (bytes.empty()) {
    if (!file_.Write(kSpoolHeader, error) || !file_.Sync(error)) return false;
    committed_size_ = static_cast<int64_t>(kSpoolHeaderSize);
    return true;
  }
  const std::string_view text(bytes);
  if (text.substr(0, kSpoolHeaderSize) != kSpoolHeader) {
    const bool ours = text.substr(0, sizeof kSpoolName - 1) == kSpoolName;
    *error = "the spool " + path_ + (ours ? " is of another version of kalvenor-host's format than 1"
                                          : " is not a spool of kalvenor-host") +
             "; move it away to start with an empty spool";
    return false;
  }
  size_t at = kSpoolHeaderSize;
  while (at < text.size()) {
    SpooledCall call;
    size_t used = 0;
    const RecordRead read = ReadSpoolRecord(text.substr(at), &call, &used);
    if (read == RecordRead::kCut) {
      // Cut where the record began, so that the next commit starts on a record boundary and a
      // later read does not meet the torn one.
      if (!file_.Truncate(static_cast<int64_t>(at), error) || !file_.Sync(error)) return false;
      *note = "the spool " + path_ + " ended in a record cut short (" + std::to_string(text.size() - at) +
              " bytes), which was dropped";
      break;
    }
    if (read == RecordRead::kDamaged) {
      *error = "the spool " + path_ + " holds a damaged record at byte " + std::to_string(at) +
               "; move it away to start with an empty spool";
      return false;
    }
    // A call spooled twice (never written so) is held once.
    if (keys_.insert(Key(call.call)).second) calls_.push_back(std::move(call));
    at += used;
  }
  committed_ = calls_.size();
  // Counts bytes of the file, so a repeated record that calls_ skipped is included; after a cut,
  // at is where the file now ends.
  committed_size_ = static_cast<int64_t>(std::min(at, text.size()));
  return true;
}

CallSpool::Added CallSpool::Add(const CallRow& call, int64_t now) {
  if (keys_.count(Key(call)) != 0) return Added::kAlreadyIn;
  if (calls_.size() >= limit_) return Added::kFull;
  keys_.insert(Key(call));
  calls_.push_back(SpooledCall{call, now});
  return Added::kAdded;
}

void CallSpool::ForgetUncommitted() {
  // The keys are built from the calls, so they go before the resize; the same call may then be
  // added again.
  for (size_t i = committed_; i < calls_.size(); ++i) keys_.erase(Key(calls_[i].call));
  calls_.resize(committed_);
}

bool CallSpool::Commit(size_t* lost, std::string* error) {
  *lost = 0;
  if (committed_ == calls_.size()) return true;
  std::string bytes;
  for (size_t i = committed_; i < calls_.size(); ++i) AppendSpoolRecord(calls_[i], &bytes);
  if (!file_.Write(bytes, error) || !file_.Sync(error)) {
    *lost = calls_.size() - committed_;
    ForgetUncommitted();
    std::string ignored;
    // Takes away what a failed write may have left of a record; its own error is ignored so that
    // *error keeps the first one.
    file_.Truncate(committed_size_, &ignored);
    return false;
  }
  committed_ = calls_.size();
  committed_size_ += static_cast<int64_t>(bytes.size());
  return true;
}

bool CallSpool::DropFront(size_t count, std::string* error) {
  // Calls not yet committed are dropped here, so a caller that wants them must commit first. With
  // 5 committed calls, a count of 2 rewrites the file with the other 3, and a count of 5 or more
  // cuts it to its header.
  ForgetUncommitted();
  if (count > committed_) count = committed_;
  if (count == 0) return true;
  if (count == committed_) {
    // The spool is empty again: only its first line stays.
    if (!file_.Truncate(static_cast<int64_t>(kSpoolHeaderSize), error) || !file_.Sync(error)) return false;
  } else {
    // The rest in a new file beside it, synced, then renamed over the spool:
    // a crash leaves the one or the other whole.
    const std::string temp = path_ + ".tmp";
    std::string bytes = kSpoolHeader;
    for (size_t i = count; i < committed_; ++i) AppendSpoolRecord(calls_[i], &bytes);
    OutputFile out;
    if (!out.Open(kWhat, temp, OpenMode::kTruncate, true, error) || !out.Write(bytes, error) || !out.Sync(error)) {
      out.Close();
      RemoveFile(temp);
      return false;
    }
    out.Close();
    // Closed first: Windows renames no file over one that is open.
    file_.Close();
    std::error_code ec;
    std::filesystem::rename(temp, path_, ec);
    std::string reopen_error;
    // path_ names the old spool if the rename failed and the new one if it worked, so it is opened
    // again either way.
    const bool reopened = file_.Open(kWhat, path_, OpenMode::kAppend, true, &reopen_error);
    if (ec) {
      *error = "cannot replace the spool " + path_ + ": " + ec.message();
      RemoveFile(temp);
      return false;
    }
    // The new file holds the rest, and the calls taken out are in the
    // database, whether or not it could be opened again for more.
    Forget(count);
    committed_size_ = static_cast<int64_t>(bytes.size());
    if (!reopened) *error = reopen_error;
    // Unlike the failures above, a false here comes after the calls were taken out.
    return reopened;
  }
  Forget(count);
  committed_size_ = static_cast<int64_t>(kSpoolHeaderSize);
  return true;
}

void CallSpool::Forget(size_t count) {
  // Needs count to be at most committed_ and no uncommitted calls, since whatever stays is then
  // taken as committed; DropFront sees to both.
  for (size_t i = 0; i < count; ++i) keys_.erase(Key(calls_[i].call));
  calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(count));
  committed_ = calls_.size();
}

}  // namespace kalvenor::host
