/*
 * Formats delivered calls as CSV and appends them to a file or standard output through one stdio
 * stream. Open picks the stream and writes the header where one is needed, Write adds a row per
 * call, and Flush pushes out what stdio still holds. Write and Flush return false while no stream
 * is set.
 */
#include "host/call_store_csv.h"

#include <cerrno>
#include <cstring>

namespace kalvenor::host {

std::string CsvField(std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  // An empty value stays empty, without quotes; a"b becomes "a""b".
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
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

// The order must match CsvHeader, since only position ties a value to its column.
std::string CsvCallRow(const CallRow& call) {
  return CsvRow({call.start, std::to_string(call.duration_seconds), call.number, call.called,
                 FormatAmount(call.amount)});
}

CsvCallStore::~CsvCallStore() {
  if (out_ != nullptr) {
    std::fflush(out_);
    if (owned_) std::fclose(out_);
  }
}

bool CsvCallStore::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    out_ = stdout;
    owned_ = false;
  } else {
    out_ = std::fopen(path.c_str(), "ab");
    if (out_ == nullptr) {
      *error = "cannot open the calls file " + path + ": " + std::strerror(errno);
      return false;
    }
    owned_ = true;
  }
  // The position after opening in append mode depends on the C library, so the size is read after
  // a seek to the end. Standard output gets the header each time.
  const bool empty = !owned_ || (std::fseek(out_, 0, SEEK_END) == 0 && std::ftell(out_) == 0);
  if (empty) {
    const std::string header = CsvHeader();
    if (std::fwrite(header.data(), 1, header.size(), out_) != header.size() || !Flush()) {
      *error = "cannot write the calls file " + path;
      return false;
    }
  }
  return true;
}

// True means only that stdio took the row; a full disk may first show in Flush.
bool CsvCallStore::Write(const CallRow& call) {
  if (out_ == nullptr) return false;
  const std::string row = CsvCallRow(call);
  return std::fwrite(row.data(), 1, row.size(), out_) == row.size();
}

bool CsvCallStore::Flush() { return out_ != nullptr && std::fflush(out_) == 0; }

}  // namespace kalvenor::host
