// Delivered calls as CSV (RFC 4180): a header row, then one row per call,
// each ended by CR LF.
#ifndef KALVENOR_HOST_CALL_STORE_CSV_H_
#define KALVENOR_HOST_CALL_STORE_CSV_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference/events/call_row.h"
#include "host/reference/system/files.h"

namespace kalvenor::host {

// A field as it stands in a row: quoted, with inner quotes doubled, when it
// holds a comma, a quote, a CR or an LF (or begins or ends with a blank);
// as it is otherwise.
std::string CsvField(std::string_view value);

// A text from the server as a spreadsheet may show it: with a leading "'"
// when its first byte is =, @, TAB or CR, or + or - not followed by a plain
// number (digits and blanks), so that opening the file runs no formula. The
// database keeps the text as received.
std::string SpreadsheetSafe(std::string_view text);

// The fields joined by commas and ended by CR LF.
std::string CsvRow(const std::vector<std::string>& fields);

// The header row and the row of one call (number and called made
// SpreadsheetSafe; start, duration and amount are the host's own numbers).
std::string CsvHeader();
std::string CsvCallRow(const CallRow& call);

// Follows a CSV text piece by piece and finds where its last whole record
// ends (after a line feed outside quotes); what follows is a cut record.
class CsvRecordEnds {
 public:
  void Feed(std::string_view piece);
  // The length of the text up to the end of its last whole record.
  int64_t whole() const { return whole_; }

 private:
  bool quoted_ = false;
  int64_t seen_ = 0;
  int64_t whole_ = 0;
};

// Calls as rows of a CSV file. Rows are buffered and written whole; at the
// end of a poll Flush writes the rest and syncs the file to disk. A write
// that fails is cut back off the file, so that the file always ends with a
// whole row, and its rows are kept for the next Flush.
class CallsCsvFile {
 public:
  CallsCsvFile() = default;
  CallsCsvFile(const CallsCsvFile&) = delete;
  CallsCsvFile& operator=(const CallsCsvFile&) = delete;

  // "-" writes to standard output. A file is appended to (created 0600,
  // never through a symbolic link); a cut last row, left by a process that
  // was killed while it wrote, is cut off first and note says so; the
  // header row is written when the file is empty. False with a message.
  bool Open(const std::string& path, std::string* error, std::string* note);
  // Writes what is buffered, then opens the path anew (for rotation).
  bool Reopen(std::string* error, std::string* note);

  // Buffers the row, and writes the buffer when it has grown large. The
  // row's length (0: dropped).
  size_t Add(const CallRow& call);
  // Writes every buffered row and syncs the file. False with the first
  // error since the last Flush.
  bool Flush(std::string* error);

  // Rows dropped since the last call because too many were waiting after
  // failed writes. Clears the count.
  int64_t TakeDroppedRows();

  // Beside a database, rows of a failed write are not kept: the database
  // gives them again.
  void KeepRowsOfFailedWrites(bool keep) { keep_failed_rows_ = keep; }
  // The size of the file (-1 for a pipe or a terminal).
  int64_t Size() const { return out_.Size(); }
  // Forgets what is buffered and cuts the file back to size bytes.
  bool CutBack(int64_t size, std::string* error);
  // Forgets what is buffered and makes the file its header row alone.
  bool StartAgain(std::string* error);
  // Where the file's last whole row ends (after its last line feed outside
  // quotes); -1 with a message when it cannot be read.
  int64_t WholeRowsEnd(std::string* error) const;
  // Whether the file holds bytes at offset.
  bool Holds(int64_t offset, std::string_view bytes) const;
  // Whether the last Open made the file (nothing stood under its name), and
  // the size it found, before a cut row was cut off.
  bool created() const { return created_; }
  int64_t opened_size() const { return opened_size_; }

  const std::string& path() const { return path_; }
  std::string Name() const { return out_.Name(); }
  const OutputFile& file() const { return out_; }

 private:
  bool OpenFile(std::string* error, std::string* note);
  int64_t WholeRowsEnd(const OutputFile& file, std::string* error) const;
  bool WriteOut(std::string* error);

  OutputFile out_;
  std::string path_;
  std::string buffer_;
  std::string error_;  // of a write since the last Flush
  int64_t dropped_ = 0;
  int64_t lost_ = 0;  // rows a pipe did not take since the last Flush
  int64_t opened_size_ = -1;
  bool created_ = false;
  bool keep_failed_rows_ = true;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_CSV_H_
