#include "host/reference/export/calls_csv_file.h"

#include <algorithm>

namespace kalvenor::host {

std::string CsvField(std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string SpreadsheetSafe(std::string_view text) {
  if (text.empty()) return std::string();
  const char first = text.front();
  bool formula = first == '=' || first == '@' || first == '\t' || first == '\r';
  if (first == '+' || first == '-') {
    // "+385 91 234 567" is a number as people write it; anything else
    // behind a sign may be read as a formula.
    const std::string_view rest = text.substr(1);
    const bool plain = rest.find_first_not_of("0123456789 ") == std::string_view::npos &&
                       rest.find_first_of("0123456789") != std::string_view::npos;
    formula = !plain;
  }
  std::string out;
  if (formula) out.push_back('\'');
  out.append(text);
  return out;
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += CsvField(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string CsvHeader() { return CsvRow({"start", "duration_s", "number", "called", "amount"}); }

std::string CsvCallRow(const CallRow& call) {
  return CsvRow({call.start, std::to_string(call.duration_seconds), SpreadsheetSafe(call.number),
                 SpreadsheetSafe(call.called), FormatAmount(call.amount)});
}

void CsvRecordEnds::Feed(std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    // A doubled quote inside a quoted field turns the state twice.
    if (piece[i] == '"') quoted_ = !quoted_;
    if (piece[i] == '\n' && !quoted_) whole_ = seen_ + static_cast<int64_t>(i) + 1;
  }
  seen_ += static_cast<int64_t>(piece.size());
}

namespace {

// Rows are written once this much is buffered.
constexpr size_t kWriteSize = 64 * 1024;
// Rows that failed writes leave waiting are kept up to this much.
constexpr size_t kMaxWaiting = 64 * 1024 * 1024;

}  // namespace

bool CallsCsvFile::Open(const std::string& path, std::string* error, std::string* note) {
  path_ = path;
  return OpenFile(error, note);
}

bool CallsCsvFile::Reopen(std::string* error, std::string* note) {
  if (path_.empty() || path_ == "-") return true;
  std::string ignored;
  WriteOut(&ignored);
  return OpenFile(error, note);
}

bool CallsCsvFile::OpenFile(std::string* error, std::string* note) {
  OutputFile file;
  if (path_ == "-") {
    file.UseStandardOutput();
  } else {
    created_ = !PathExists(path_);
    if (!file.Open("calls file", path_, OpenMode::kAppend, false, error)) return false;
  }
  opened_size_ = file.Size();
  // Standard output is a stream to this program, even when the shell has
  // sent it to a file: it is not read back, and it always gets the header.
  if (opened_size_ > 0 && path_ != "-") {
    const int64_t whole = WholeRowsEnd(file, error);
    if (whole < 0) return false;
    if (whole < opened_size_) {
      if (!file.Truncate(whole, error)) return false;
      *note = "the calls file " + path_ + " ended in a cut row of " + std::to_string(opened_size_ - whole) +
              " bytes, left by a run that was stopped while it wrote; cut back to its last whole row";
    }
  }
  if (path_ == "-" || file.Size() <= 0) {
    if (!file.Write(CsvHeader(), error) || !file.Sync(error)) return false;
  }
  out_.TakeFrom(file);
  return true;
}

// The file is read once, in pieces, with the quote state carried along.
int64_t CallsCsvFile::WholeRowsEnd(const OutputFile& file, std::string* error) const {
  const int64_t size = file.Size();
  std::string piece(1 << 16, '\0');
  CsvRecordEnds ends;
  for (int64_t offset = 0; offset < size;) {
    const int64_t got = file.ReadAt(offset, piece.data(), piece.size());
    if (got <= 0) {
      *error = "cannot read the calls file " + path_ + " to check its last row";
      return -1;
    }
    ends.Feed(std::string_view(piece.data(), static_cast<size_t>(got)));
    offset += got;
  }
  return ends.whole();
}

int64_t CallsCsvFile::WholeRowsEnd(std::string* error) const { return WholeRowsEnd(out_, error); }

bool CallsCsvFile::Holds(int64_t offset, std::string_view bytes) const {
  std::string held(bytes.size(), '\0');
  return offset >= 0 && out_.ReadAt(offset, held.data(), held.size()) == static_cast<int64_t>(held.size()) &&
         held == bytes;
}

bool CallsCsvFile::StartAgain(std::string* error) {
  return CutBack(0, error) && out_.Write(CsvHeader(), error) && out_.Sync(error);
}

size_t CallsCsvFile::Add(const CallRow& call) {
  if (buffer_.size() >= kMaxWaiting) {
    dropped_ += 1;
    return 0;
  }
  const size_t before = buffer_.size();
  buffer_ += CsvCallRow(call);
  const size_t added = buffer_.size() - before;
  // After a failed write the rows wait for the poll's Flush.
  if (buffer_.size() >= kWriteSize && error_.empty()) WriteOut(&error_);
  return added;
}

bool CallsCsvFile::WriteOut(std::string* error) {
  if (buffer_.empty()) return true;
  const int64_t before = out_.Size();
  if (out_.Write(buffer_, error)) {
    buffer_.clear();
    return true;
  }
  if (before >= 0) {
    std::string cut_error;
    if (!out_.Truncate(before, &cut_error)) *error += "; " + cut_error;
    if (keep_failed_rows_) {
      *error += "; its rows wait for the next poll";
    } else {
      *error += "; the calls are written again from the database at the next poll";
      buffer_.clear();
    }
  } else {
    // A pipe cannot take back what part of it got, nor be written again;
    // Flush says how many rows were lost since the last Flush.
    lost_ += std::count(buffer_.begin(), buffer_.end(), '\n');
    buffer_.clear();
  }
  return false;
}

bool CallsCsvFile::Flush(std::string* error) {
  std::string failure = std::move(error_);
  error_.clear();
  std::string now;
  if ((!WriteOut(&now) || !out_.Sync(&now)) && failure.empty()) failure = now;
  if (failure.empty()) return true;
  if (lost_ > 0) failure += "; " + std::to_string(lost_) + (lost_ == 1 ? " row is lost" : " rows are lost");
  lost_ = 0;
  *error = failure;
  return false;
}

bool CallsCsvFile::CutBack(int64_t size, std::string* error) {
  buffer_.clear();
  error_.clear();
  return size < 0 || out_.Size() <= size || out_.Truncate(size, error);
}

int64_t CallsCsvFile::TakeDroppedRows() {
  const int64_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

}  // namespace kalvenor::host
