#include "host/collector/session/calls_export.h"

#include <cstdint>

namespace kalvenor::host {
namespace {

// "cannot WHAT in the database D: cause".
std::string CannotInDatabase(CallStore* db, const std::string& what) {
  return "cannot " + what + " in the database " + db->path() + ": " + db->LastError();
}

// A calls file new to the database: refused when it holds rows already,
// else marked at the last call stored so far.
bool StartNewExport(HostState* state, std::string* error) {
  CallStore* db = state->db;
  CallsCsvFile* csv = state->csv;
  // Rows the database has no record of (a new or another database beside an
  // old calls file) would be followed by calls that they may hold already.
  if (csv->path() != "-" && csv->Size() > static_cast<int64_t>(CsvHeader().size())) {
    *error = "the calls file " + csv->path() + " holds rows that the database " + db->path() +
             " has no record of (a calls file beside a new or another database): its calls would stand in it "
             "twice; give --calls a new file, move this one away, or use the database that wrote it";
    return false;
  }
  int64_t rowid = 0;
  if (!db->LastRowid(&rowid)) {
    *error = CannotInDatabase(db, "read the stored calls");
    return false;
  }
  state->exported_rowid = rowid;
  if (csv->path() != "-" && !db->WriteExportMark(csv->path(), rowid, csv->Size())) {
    *error = CannotInDatabase(db, "record how far the calls file " + csv->path() + " is written");
    return false;
  }
  return true;
}

}  // namespace

bool StartCallsExport(HostState* state, std::string* error) {
  CallStore* db = state->db;
  CallsCsvFile* csv = state->csv;
  csv->KeepRowsOfFailedWrites(false);
  bool found = false;
  int64_t rowid = 0;
  int64_t size = 0;
  // Standard output gets the calls stored from now on.
  if (csv->path() != "-" && !db->ReadExportMark(csv->path(), &found, &rowid, &size)) {
    *error = CannotInDatabase(db, "read how far the calls file " + csv->path() + " is written");
    return false;
  }
  if (!found) return StartNewExport(state, error);
  const int64_t now = csv->Size();
  if (now > size) {
    if (!csv->CutBack(size, error)) return false;
    state->log->HostMessage("kalvenor-host: the calls file " + csv->path() + " held " + std::to_string(now - size) +
                            " bytes written after the last mark in the database (a run was stopped before it "
                            "could record them); cut back, and those calls are written again");
  }
  state->exported_rowid = rowid;
  ExportNewCalls(state);
  return true;
}

void ExportNewCalls(HostState* state) {
  CallStore* db = state->db;
  CallsCsvFile* csv = state->csv;
  const int64_t start = csv->Size();
  int64_t last = state->exported_rowid;
  std::string error;
  if (!db->ForEachStoredAfter(state->exported_rowid, [csv](const CallRow& call) { csv->Add(call); }, &last)) {
    RecordFailure(state, "cannot read the stored calls from the database " + db->path() + " for the calls file: " +
                             db->LastError() + "; they are written at the next poll");
    csv->CutBack(start, &error);
    return;
  }
  if (!csv->Flush(&error)) {
    // Rows that reached the file before the failure go too: the next export
    // writes them all again, from the mark.
    std::string cut_error;
    if (!csv->CutBack(start, &cut_error)) error += "; " + cut_error;
    RecordFailure(state, error);
    return;
  }
  state->exported_rowid = last;
  if (csv->path() != "-" && !db->WriteExportMark(csv->path(), last, csv->Size())) {
    RecordFailure(state, "cannot record in the database " + db->path() + " how far the calls file " + csv->path() +
                             " is written: " + db->LastError());
  }
}

void FinishCallsPoll(HostState* state) {
  if (state->csv == nullptr) return;
  if (state->db != nullptr) {
    if (!state->db_file_gone) ExportNewCalls(state);
    return;
  }
  std::string error;
  if (!state->csv->Flush(&error)) RecordFailure(state, error);
  const int64_t dropped = state->csv->TakeDroppedRows();
  if (dropped > 0) {
    RecordFailure(state, std::to_string(dropped) + " rows of the calls file " + state->csv->Name() +
                             " were dropped: too many were waiting after failed writes");
  }
}

}  // namespace kalvenor::host
