// Delivered calls as CSV (RFC 4180): a header row, then one row per call,
// each ended by CR LF.
#ifndef KALVENOR_HOST_CALL_STORE_CSV_H_
#define KALVENOR_HOST_CALL_STORE_CSV_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/call_row.h"

namespace kalvenor::host {

// A field as it stands in a row: quoted, with inner quotes doubled, when it
// holds a comma, a quote, a CR or an LF (or begins or ends with a blank);
// as it is otherwise.
std::string CsvField(std::string_view value);

// The fields joined by commas and ended by CR LF.
std::string CsvRow(const std::vector<std::string>& fields);

// The header row and the row of one call.
std::string CsvHeader();
std::string CsvCallRow(const CallRow& call);

class CsvCallStore {
 public:
  CsvCallStore() = default;
  ~CsvCallStore();
  CsvCallStore(const CsvCallStore&) = delete;
  CsvCallStore& operator=(const CsvCallStore&) = delete;

  // "-" writes to standard output. A file is appended to; the header row is
  // written when the file is empty. False with a message on failure.
  bool Open(const std::string& path, std::string* error);

  // False when the row could not be written.
  bool Write(const CallRow& call);
  bool Flush();

 private:
  std::FILE* out_ = nullptr;
  bool owned_ = false;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_CSV_H_
