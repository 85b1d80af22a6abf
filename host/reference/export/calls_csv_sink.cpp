#include "host/reference/export/calls_csv_sink.h"

namespace kalvenor::host {

// "cannot WHAT in the database D: cause".
std::string CallsCsvSink::CannotInStore(const std::string& what) const {
  return "cannot " + what + " in the database " + store_->path() + ": " + store_->LastError();
}

// A calls file new to the store: refused when it holds rows already, else
// marked at the last call stored so far.
bool CallsCsvSink::StartNew(std::string* error) {
  // Rows the store has no record of (a new or another database beside an
  // old calls file) would be followed by calls that they may hold already.
  if (file_.path() != "-" && file_.Size() > static_cast<int64_t>(CsvHeader().size())) {
    *error = "the calls file " + file_.path() + " holds rows that the database " + store_->path() +
             " has no record of (a calls file beside a new or another database): its calls would stand in it "
             "twice; give --calls a new file, move this one away, or use the database that wrote it";
    return false;
  }
  int64_t mark = 0;
  if (!store_->LastMark(&mark)) {
    *error = CannotInStore("read the stored calls");
    return false;
  }
  mark_ = mark;
  if (file_.path() != "-" && !store_->WriteFileMark(file_.path(), mark, file_.Size())) {
    *error = CannotInStore("record how far the calls file " + file_.path() + " is written");
    return false;
  }
  return true;
}

bool CallsCsvSink::Follow(StoredCalls* store, std::string* error) {
  store_ = store;
  file_.KeepRowsOfFailedWrites(false);
  bool found = false;
  int64_t mark = 0;
  int64_t size = 0;
  // Standard output gets the calls stored from now on.
  if (file_.path() != "-" && !store_->ReadFileMark(file_.path(), &found, &mark, &size)) {
    *error = CannotInStore("read how far the calls file " + file_.path() + " is written");
    return false;
  }
  if (!found) return StartNew(error);
  const int64_t now = file_.Size();
  if (now > size) {
    if (!file_.CutBack(size, error)) return false;
    log_->HostMessage("kalvenor-host: the calls file " + file_.path() + " held " + std::to_string(now - size) +
                      " bytes written after the last mark in the database (a run was stopped before it "
                      "could record them); cut back, and those calls are written again");
  }
  mark_ = mark;
  PollFailures failures(log_);
  Export(&failures);
  return true;
}

void CallsCsvSink::CallDelivered(const DeliveredCall& delivered) {
  if (store_ == nullptr) file_.Add(delivered.row());
}

void CallsCsvSink::Export(PollFailures* failures) {
  const int64_t start = file_.Size();
  int64_t last = mark_;
  std::string error;
  CallsCsvFile* file = &file_;
  if (!store_->ForEachStoredAfter(mark_, [file](const CallRow& call) { file->Add(call); }, &last)) {
    failures->Record("cannot read the stored calls from the database " + store_->path() +
                     " for the calls file: " + store_->LastError() + "; they are written at the next poll");
    file_.CutBack(start, &error);
    return;
  }
  if (!file_.Flush(&error)) {
    // Rows that reached the file before the failure go too: the next export
    // writes them all again, from the mark.
    std::string cut_error;
    if (!file_.CutBack(start, &cut_error)) error += "; " + cut_error;
    failures->Record(error);
    return;
  }
  mark_ = last;
  if (file_.path() != "-" && !store_->WriteFileMark(file_.path(), last, file_.Size())) {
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
  const bool ok = file_.Reopen(&error, &note);
  reopened->Add(ok, "the calls file", file_.path(), why, error);
  if (!note.empty()) reopened->notes.push_back("kalvenor-host: " + note);
}

void CallsCsvSink::FindMoved(std::string* moved) const { NoteIfMoved(file_.file(), "the calls file", moved); }

}  // namespace kalvenor::host
