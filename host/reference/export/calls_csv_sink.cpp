#include "host/reference/export/calls_csv_sink.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kalvenor::host {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Whether name is a relative path (without "..") whose parts, "." left
// out, are the last parts of canonical: "calls.csv" and "./kalvenor/calls.csv"
// end "/var/lib/kalvenor/calls.csv". On Windows without regard to case, as
// the canonical name is in capitals.
bool EndsInRelativeName(const std::string& canonical, const std::string& name) {
  if (name.empty() || IsSeparator(name.front()) || name.find(':') != std::string::npos) return false;
  std::string tail;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t end = begin;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string part = name.substr(begin, end - begin);
    if (part == "..") return false;
    if (!part.empty() && part != ".") tail += "/" + part;
    begin = end + 1;
  }
  if (tail.empty() || tail.size() >= canonical.size()) return false;
  const std::string end = canonical.substr(canonical.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char a = end[i];
    const char b = tail[i];
    if (IsSeparator(a) && IsSeparator(b)) continue;
#ifdef _WIN32
    if (std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b))) continue;
#endif
    if (a != b) return false;
  }
  return true;
}

// A name that does not depend on the folder the host runs in.
bool IsFullPath(const std::string& name) {
  return !name.empty() && (IsSeparator(name.front()) || name.find(':') != std::string::npos);
}

// Whether name, a full path, has the same last part as canonical: the same
// file's name in another folder (on Windows without regard to case).
bool SameLastPart(const std::string& canonical, const std::string& name) {
  const auto last = [](const std::string& path) {
    size_t begin = path.size();
    while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
    return path.substr(begin);
  };
  const std::string a = last(canonical);
  const std::string b = last(name);
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
#ifdef _WIN32
    if (std::toupper(static_cast<unsigned char>(a[i])) == std::toupper(static_cast<unsigned char>(b[i]))) continue;
#endif
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// "cannot WHAT in the database D: cause".
std::string CallsCsvSink::CannotInStore(const std::string& what) const {
  return "cannot " + what + " in the database " + store_->path() + ": " + store_->LastError();
}

// The names of the files the store has marks of, for a refusal.
std::string CallsCsvSink::KnownFiles() const {
  std::vector<std::string> names;
  if (!store_->FileMarkNames(&names) || names.empty()) return "it knows no calls file";
  std::string known = names.size() == 1 ? "the calls file it knows is " : "the calls files it knows are ";
  for (size_t i = 0; i < names.size(); ++i) known += (i == 0 ? "" : ", ") + names[i];
  return known;
}

// A calls file new to the store: refused when it holds rows already, else
// marked at the last call stored so far.
bool CallsCsvSink::StartNew(std::string* error) {
  // Rows the store has no record of (a new or another database beside an
  // old calls file) would be followed by calls that they may hold already.
  if (file_.path() != "-" && file_.Size() > static_cast<int64_t>(CsvHeader().size())) {
    *error = "the calls file " + file_.path() + " holds rows that the database " + store_->path() +
             " has no record of (a calls file beside a new or another database; " + KnownFiles() +
             "): its calls would stand in it twice; give --calls a new file, move this one away, or use the "
             "database that wrote it";
    return false;
  }
  int64_t mark = 0;
  if (!store_->LastMark(&mark)) {
    *error = CannotInStore("read the stored calls");
    return false;
  }
  mark_ = mark;
  mark_size_ = file_.Size();
  if (file_.path() != "-" && !store_->WriteFileMark(key_, mark, file_.Size())) {
    *error = CannotInStore("record how far the calls file " + file_.path() + " is written");
    return false;
  }
  return true;
}

// Marks were kept under the text given to --calls by hosts before this one:
// a mark under another spelling of this file (relative to the folder the
// host runs in, or through a link) is this file's, and is moved to its
// canonical name. Of several, the one that reached the furthest call.
bool CallsCsvSink::FindMark(bool* found, int64_t* mark, int64_t* size, std::string* error) {
  if (!store_->ReadFileMark(key_, found, mark, size)) {
    *error = CannotInStore("read how far the calls file " + file_.path() + " is written");
    return false;
  }
  if (*found) return true;
  std::vector<std::string> names;
  if (!store_->FileMarkNames(&names)) {
    *error = CannotInStore("read the calls files' marks");
    return false;
  }
  std::string former;
  // First the names that are this file from here; then, when its mark's
  // size is the file's: for a host started from another folder than the one
  // before it (a manual run, then the service), a relative name that ends
  // the file's own; and for a file moved or copied to another folder with
  // its database, the full name of a file of the same name.
  for (const bool by_tail : {false, true}) {
    for (const std::string& name : names) {
      if (name == key_) continue;
      const bool same = by_tail ? EndsInRelativeName(key_, name) || (IsFullPath(name) && SameLastPart(key_, name))
                                : CanonicalFilePath(name) == key_ || SameFile(name, file_.file());
      if (!same) continue;
      bool held = false;
      int64_t its_mark = 0;
      int64_t its_size = 0;
      if (!store_->ReadFileMark(name, &held, &its_mark, &its_size)) {
        *error = CannotInStore("read how far the calls file " + name + " is written");
        return false;
      }
      if (by_tail && (file_.created() || its_size != file_.opened_size())) continue;
      if (held && (former.empty() || its_mark > *mark)) {
        former = name;
        *mark = its_mark;
        *size = its_size;
      }
    }
    if (!former.empty()) break;
  }
  if (former.empty()) return true;
  if (!store_->RenameFileMark(former, key_)) {
    *error = CannotInStore("move the mark of the calls file " + former + " to " + key_);
    return false;
  }
  *found = true;
  log_->HostMessage("kalvenor-host: the mark of the calls file " + file_.path() + " in the database " + store_->path() +
                    " stood under the name " + former + "; it stands under " + key_ + " now");
  return true;
}

bool CallsCsvSink::Follow(StoredCalls* store, const std::string& open_note, std::string* error) {
  store_ = store;
  file_.KeepRowsOfFailedWrites(false);
  // Standard output gets the calls stored from now on.
  if (file_.path() == "-") {
    if (!open_note.empty()) log_->HostMessage("kalvenor-host: " + open_note);
    return StartNew(error);
  }
  key_ = CanonicalFilePath(file_.path());
  bool found = false;
  int64_t mark = 0;
  int64_t size = 0;
  if (!FindMark(&found, &mark, &size, error)) return false;
  const bool shortened = found && !file_.created() && file_.opened_size() < size;
  // A shortened file's own line says what was cut.
  if (!open_note.empty() && !shortened) log_->HostMessage("kalvenor-host: " + open_note);
  if (!found) return StartNew(error);
  mark_ = mark;
  mark_size_ = size;
  const int64_t now = file_.Size();
  if (file_.created()) {
    // Nothing stood under the name: the file was moved away (rotated) while
    // no host ran, and the new one starts at the mark, as after a rotation
    // while one runs.
    mark_size_ = now;
  } else if (now > size) {
    if (!file_.CutBack(size, error)) return false;
    log_->HostMessage("kalvenor-host: the calls file " + file_.path() + " held " + std::to_string(now - size) +
                      " bytes written after the last mark in the database (a run was stopped before it "
                      "could record them); cut back, and those calls are written again");
  } else if (shortened && !TakeUpShortened(file_.opened_size(), error)) {
    return false;
  }
  PollFailures failures(log_);
  Export(&failures);
  return true;
}

// The rows of the file are the stored calls in the order they were stored,
// each as CsvCallRow writes it, the last of them the mark's call, ending at
// the mark's size. So walking back from the mark's call, row by row, gives
// where each row ends; the first call whose row ends at or before the end of
// the file's last whole row is the last call the file still holds. Its row
// must end exactly there and be the file's bytes, else the file holds rows
// of another export and is left as it is. A cut row after it is cut off, and
// the calls after it are written again. A file cut inside its header (or
// emptied) is made its header alone and holds no call.
bool CallsCsvSink::TakeUpShortened(int64_t found_size, std::string* error) {
  const int64_t header = static_cast<int64_t>(CsvHeader().size());
  const int64_t whole = file_.WholeRowsEnd(error);
  if (whole < 0) return false;
  const int64_t target = std::max(whole, header);
  int64_t end = mark_size_;
  int64_t rows = 0;
  int64_t held_mark = 0;
  std::string held_row;
  const bool read = store_->ForEachStoredBackFrom(mark_, [&](int64_t mark, const CallRow& call) {
    std::string row = CsvCallRow(call);
    if (end <= target) {
      held_mark = mark;
      held_row = std::move(row);
      return false;
    }
    end -= static_cast<int64_t>(row.size());
    rows += 1;
    return true;
  });
  if (!read) {
    *error = CannotInStore("read the stored calls for the shortened calls file " + file_.path());
    return false;
  }
  const bool matches =
      end == target && (target == header ? whole < header || file_.Holds(0, CsvHeader())
                                         : file_.Holds(end - static_cast<int64_t>(held_row.size()), held_row));
  if (!matches) {
    *error = "the calls file " + file_.path() + " holds " + std::to_string(found_size) + " bytes, fewer than the " +
             std::to_string(mark_size_) + " of its mark in the database " + store_->path() +
             ", and its rows are not the calls stored there; give --calls a new file, move this one away, or "
             "use the database that wrote it";
    return false;
  }
  if (!(whole < header ? file_.StartAgain(error) : file_.CutBack(whole, error))) return false;
  const std::string again = std::to_string(rows) + (rows == 1 ? " row is" : " rows are");
  log_->HostMessage("kalvenor-host: the calls file " + file_.path() +
                    " was shortened (cut, emptied or copied and truncated): it held " + std::to_string(mark_size_) +
                    " bytes at its last mark in the database and holds " + std::to_string(found_size) + "; " + again +
                    " written again from the database");
  mark_ = held_mark;
  mark_size_ = file_.Size();
  return true;
}

void CallsCsvSink::CallDelivered(const DeliveredCall& delivered) {
  if (store_ == nullptr) file_.Add(delivered.row());
}

void CallsCsvSink::Export(PollFailures* failures) {
  const bool regular = file_.path() != "-" && file_.Size() >= 0;
  int64_t found = file_.Size();
  // Twice at most: a file cut while the rows were written (a truncation
  // between the check and the write) holds them at places nobody knows, and
  // is made its header alone, to be filled again.
  for (int round = 0; round < 2; ++round) {
    // A file cut while the host runs (a rotation by copy and truncate) is
    // found here, before the poll's rows go after what it still holds.
    if (regular && found < mark_size_) {
      std::string error;
      if (!TakeUpShortened(found, &error)) {
        failures->Record(error);
        return;
      }
    }
    const int64_t start = file_.Size();
    int64_t last = mark_;
    int64_t bytes = 0;
    std::string error;
    CallsCsvFile* file = &file_;
    if (!store_->ForEachStoredAfter(
            mark_, [file, &bytes](const CallRow& call) { bytes += static_cast<int64_t>(file->Add(call)); }, &last)) {
      failures->Record("cannot read the stored calls from the database " + store_->path() +
                       " for the calls file: " + store_->LastError() + "; they are written at the next poll");
      file_.CutBack(start, &error);
      return;
    }
    if (!file_.Flush(&error)) {
      // Rows that reached the file before the failure go too: the next
      // export writes them all again, from the mark.
      std::string cut_error;
      if (!file_.CutBack(start, &cut_error)) error += "; " + cut_error;
      failures->Record(error);
      return;
    }
    mark_ = last;
    mark_size_ = start + bytes;
    found = file_.Size();
    if (!regular || found >= mark_size_ || round > 0) break;
    if (!file_.StartAgain(&error)) {
      failures->Record(error);
      return;
    }
  }
  mark_size_ = file_.Size();
  if (file_.path() != "-" && !store_->WriteFileMark(key_, mark_, file_.Size())) {
    failures->Record("cannot record in the database " + store_->path() + " how far the calls file " +
                     file_.path() + " is written: " + store_->LastError());
  }
}

void CallsCsvSink::FinishPoll(PollStats* stats, PollFailures* failures) {
  if (store_ != nullptr) {
    if (stats->ends_run.empty()) Export(failures);
    return;
  }
  std::string error;
  if (!file_.Flush(&error)) failures->Record(error);
  const int64_t dropped = file_.TakeDroppedRows();
  if (dropped > 0) {
    failures->Record(std::to_string(dropped) + " rows of the calls file " + file_.Name() +
                     " were dropped: too many were waiting after failed writes");
  }
}

void CallsCsvSink::Reopen(const std::string& why, Reopened* reopened) {
  if (file_.path() == "-") return;
  std::string error;
  std::string note;
  // A file that was moved away leaves a new one, which starts at the mark;
  // one that stayed is still held to its mark.
  const bool moved = !SameFile(file_.path(), file_.file());
  if (reopened->moved_only && !moved) return;
  const bool ok = file_.Reopen(&error, &note);
  if (ok && moved) mark_size_ = file_.Size();
  reopened->Add(ok, "the calls file", file_.path(), why, error);
  if (!note.empty()) reopened->notes.push_back("kalvenor-host: " + note);
}

void CallsCsvSink::FindMoved(std::string* moved) const { NoteIfMoved(file_.file(), "the calls file", moved); }

}  // namespace kalvenor::host
