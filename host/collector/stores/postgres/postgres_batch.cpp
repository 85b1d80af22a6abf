/*
 * Turns a batch of calls into the two text forms a server takes, COPY lines or array literals, and
 * turns the batch statement's rows back into one outcome per call. Both forms keep the order of
 * the batch, and the answer names a call by its place in it, so the same vector must be given to
 * BuildArrays and ReadBatchAnswer. A NaN amount stands for SQL null in both directions. The
 * functions keep no state between calls but a code page table built once.
 */
#include "host/collector/stores/postgres/postgres_batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "host/reference/system/cp1250.h"
#include "host/reference/system/file_names.h"

namespace kalvenor::host {
namespace {

// A field of COPY's text format: backslash, tab, line feed and carriage
// return escaped.
void AppendCopyField(std::string* rows, const std::string& text) {
  // An unescaped backslash would let a field holding \N be read as null, and a raw tab or line
  // feed would split the row.
  for (const char c : text) {
    switch (c) {
      case '\\': rows->append("\\\\"); break;
      case '\t': rows->append("\\t"); break;
      case '\n': rows->append("\\n"); break;
      case '\r': rows->append("\\r"); break;
      default: rows->push_back(c);
    }
  }
}

// An element of an array literal: quoted, with quote and backslash escaped.
void AppendElement(std::string* array, const std::string& text) {
  // An empty array means this is the first element, so the opening brace is written here;
  // BuildArrays adds the closing one.
  array->push_back(array->empty() ? '{' : ',');
  array->push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') array->push_back('\\');
    array->push_back(c);
  }
  array->push_back('"');
}

void AppendNumber(std::string* array, const std::string& text) {
  array->push_back(array->empty() ? '{' : ',');
  array->append(text);
}

// PQgetvalue gives an empty string for a null, so a null counts as false.
bool True(PGresult* result, int row, int column) { return std::string_view(PQgetvalue(result, row, column)) == "t"; }

}  // namespace

std::string AmountText(double amount) {
  if (std::isnan(amount)) return std::string();
  if (std::isinf(amount)) return amount > 0 ? "Infinity" : "-Infinity";
  return FormatAmount(amount);
}

double ReadAmount(PGresult* result, int row, int column, int is_null_column) {
  if (True(result, row, is_null_column)) return std::nan("");
  const char* text = PQgetvalue(result, row, column);
  // Text that does not parse leaves the NaN in place; from_chars does read "Infinity" and
  // "-Infinity", the forms AmountText writes.
  double amount = std::nan("");
  std::from_chars(text, text + std::strlen(text), amount);
  return amount;
}

int64_t ReadInteger(PGresult* result, int row, int column) {
  const char* text = PQgetvalue(result, row, column);
  // Stays 0 when nothing parses, which ReadBatchAnswer refuses as a place.
  int64_t value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

void AppendCopyRows(const std::string& server, const std::vector<CallRow>& calls, std::string* rows) {
  std::string escaped_server;
  AppendCopyField(&escaped_server, server);
  rows->reserve(rows->size() + calls.size() * (escaped_server.size() + 64));
  char duration[24];
  for (const CallRow& call : calls) {
    rows->append(escaped_server);
    rows->push_back('\t');
    AppendCopyField(rows, call.start);
    rows->push_back('\t');
    const auto [end, ec] = std::to_chars(duration, duration + sizeof duration, call.duration_seconds);
    // When the conversion fails, the range is empty and no half-written digits reach the row.
    rows->append(duration, ec == std::errc() ? end : duration);
    rows->push_back('\t');
    AppendCopyField(rows, call.number);
    rows->push_back('\t');
    AppendCopyField(rows, call.called);
    rows->push_back('\t');
    // The \N is appended unescaped, since COPY reads it as null only in that form.
    rows->append(std::isnan(call.amount) ? std::string("\\N") : AmountText(call.amount));
    rows->push_back('\n');
  }
}

std::string DeliveredBytes(const CallRow& call) {
  // The code page's letters by their UTF-8 form.
  static const std::map<std::string, char> bytes = [] {
    std::map<std::string, char> of;
    const Cp1250Table table = BuildCp1250Table();
    // Bytes below 128 are the same in UTF-8 and need no entry; emplace keeps the lowest byte if
    // two share a form.
    for (size_t byte = 128; byte < table.size(); ++byte) {
      of.emplace(std::string(table[byte].bytes, table[byte].size), static_cast<char>(byte));
    }
    return of;
  }();
  const std::string text = call.start + '\t' + std::to_string(call.duration_seconds) + '\t' + call.number + '\t' +
                           call.called + '\t' + FormatAmount(call.amount);
  std::string cp1250;
  for (size_t at = 0; at < text.size();) {
    // At least 1, so the loop moves on at a malformed byte, and never past the end of the text.
    // For example, é is the two bytes C3 A9 and becomes the single byte E9.
    const size_t length = std::max<size_t>(1, std::min(Utf8SequenceLength(text, at), text.size() - at));
    const auto found = length > 1 ? bytes.find(text.substr(at, length)) : bytes.end();
    if (found != bytes.end()) {
      cp1250.push_back(found->second);
    } else {
      // A character the code page lacks keeps its UTF-8 bytes, so nothing is dropped.
      cp1250.append(text, at, length);
    }
    at += length;
  }
  return cp1250;
}

std::string ByteaText(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\\x";
  text.reserve(2 + bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast, a signed char E9 would be -23 and index before the table. As unsigned it
    // gives "e9".
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

// Durations 5 and 60 become {5,60}. The batch must hold at least one call, because the opening
// brace comes with the first element.
void BuildArrays(const std::vector<CallRow>& calls, std::string (&arrays)[5]) {
  for (std::string& array : arrays) {
    array.clear();
    array.reserve(calls.size() * 16);
  }
  for (const CallRow& call : calls) {
    AppendElement(&arrays[0], call.start);
    AppendNumber(&arrays[1], std::to_string(call.duration_seconds));
    AppendElement(&arrays[2], call.number);
    AppendElement(&arrays[3], call.called);
    // NULL is unquoted, as a quoted one would be the text and not a null.
    AppendNumber(&arrays[4], std::isnan(call.amount) ? std::string("NULL") : AmountText(call.amount));
  }
  for (std::string& array : arrays) array.push_back('}');
}

// The answer's columns: place (from 1), what the call is, the held amount
// and whether it is null.
bool ReadBatchAnswer(PGresult* result, const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes,
                     std::vector<size_t>* unseen) {
  outcomes->assign(calls.size(), StoreOutcome{StoreResult::kAlreadyStored, 0.0, {}});
  for (size_t i = 0; i < calls.size(); ++i) (*outcomes)[i].stored_amount = calls[i].amount;
  unseen->clear();
  for (int row = 0; row < PQntuples(result); ++row) {
    const int64_t place = ReadInteger(result, row, 0);
    // The lower bound is tested first, so a negative place cannot wrap into a large unsigned one.
    if (place < 1 || static_cast<uint64_t>(place) > calls.size()) return false;
    const size_t i = static_cast<size_t>(place - 1);
    StoreOutcome& outcome = (*outcomes)[i];
    switch (*PQgetvalue(result, row, 1)) {
      case 'n':
        // The default outcome is also what a finished COPY gives its calls, which are all new.
        outcome = StoreOutcome{};
        break;
      case 'c':
        outcome.result = StoreResult::kConflict;
        outcome.stored_amount = ReadAmount(result, row, 2, 3);
        break;
      case 'u':
        // The outcome stays as already stored until CheckSeenLate reads the held amount.
        unseen->push_back(i);
        break;
      default:
        // Also reached by a null or empty kind, whose first character is the terminator.
        return false;
    }
  }
  return true;
}

}  // namespace kalvenor::host
