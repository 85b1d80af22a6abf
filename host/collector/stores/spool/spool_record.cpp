/*
 * Turns a call into one self-delimiting spool record and back. Writing puts the fields into a
 * payload first, because the frame line ahead of it carries the payload's length and CRC-32.
 * Reading goes the other way: frame line, length against the bytes at hand, closing line feed,
 * checksum, and only then the fields. Both directions must keep the same field order, since a
 * field is known by its position alone.
 */
#include "host/collector/stores/spool/spool_record.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace kalvenor::host {
namespace {

// The longest frame line: "R ", 20 digits, a blank, 8 hex digits, "\n".
constexpr size_t kMaxFrameLine = 40;

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[i] = value;
  }
  return table;
}

// "abc" becomes "3:abc" and an empty field "0:". The reader goes by the size, so colons and line
// feeds in a field do no harm.
void AppendField(std::string_view field, std::string* out) {
  *out += std::to_string(field.size());
  out->push_back(':');
  out->append(field);
}

// Takes one "SIZE:BYTES" field off the front of text.
bool TakeField(std::string_view* text, std::string_view* field) {
  const size_t colon = text->find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
  size_t size = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + colon, size);
  // The colon was found within text, so the subtraction cannot wrap: "3:abc" leaves 5 - 1 - 1 = 3
  // bytes, just enough.
  if (ec != std::errc() || end != text->data() + colon || size > text->size() - colon - 1) return false;
  *field = text->substr(colon + 1, size);
  text->remove_prefix(colon + 1 + size);
  return true;
}

template <typename Number>
bool ParseWhole(std::string_view text, Number* value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParsePayload(std::string_view payload, SpooledCall* call) {
  std::string_view fields[6];
  for (std::string_view& field : fields) {
    if (!TakeField(&payload, &field)) return false;
  }
  // Bytes left after the sixth field mean that the payload is not one of these records.
  if (!payload.empty()) return false;
  call->call.start.assign(fields[1]);
  call->call.number.assign(fields[3]);
  call->call.called.assign(fields[4]);
  // FormatAmount writes "inf" and "nan" as from_chars reads them.
  return ParseWhole(fields[0], &call->spooled_at) && ParseWhole(fields[2], &call->call.duration_seconds) &&
         ParseWhole(fields[5], &call->call.amount);
}

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void AppendSpoolRecord(const SpooledCall& call, std::string* out) {
  std::string payload;
  AppendField(std::to_string(call.spooled_at), &payload);
  AppendField(call.call.start, &payload);
  AppendField(std::to_string(call.call.duration_seconds), &payload);
  AppendField(call.call.number, &payload);
  AppendField(call.call.called, &payload);
  AppendField(FormatAmount(call.call.amount), &payload);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(payload)));
  *out += "R " + std::to_string(payload.size()) + " " + crc + "\n";
  *out += payload;
  out->push_back('\n');
}

RecordRead ReadSpoolRecord(std::string_view bytes, SpooledCall* call, size_t* used) {
  const size_t line_end = bytes.find('\n');
  // Empty bytes and a lone "R" match as much of "R " as they cover, so they count as cut.
  if (line_end == std::string_view::npos) {
    // A frame line that was still being written, or bytes that are none.
    return bytes.size() < kMaxFrameLine && bytes.substr(0, 2) == std::string_view("R ").substr(0, bytes.size())
               ? RecordRead::kCut
               : RecordRead::kDamaged;
  }
  const std::string_view line = bytes.substr(0, line_end);
  const size_t blank = line.rfind(' ');
  size_t length = 0;
  uint32_t crc = 0;
  // In "R 57 0a1b2c3d" the last blank is at 4, so the length is the two characters from 2 on. A
  // blank below 2 is refused first, or blank - 2 would wrap.
  if (line.size() > kMaxFrameLine || line.substr(0, 2) != "R " || blank < 2 || line.size() - blank - 1 != 8 ||
      !ParseWhole(line.substr(2, blank - 2), &length)) {
    return RecordRead::kDamaged;
  }
  const std::string_view hex = line.substr(blank + 1);
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), crc, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return RecordRead::kDamaged;
  const size_t rest = bytes.size() - line_end - 1;
  // With length 50, 50 bytes are still too few and 51 suffice; this also keeps the index of the
  // closing line feed in range.
  if (length >= rest) return RecordRead::kCut;  // the payload or its closing line feed is missing
  const std::string_view payload = bytes.substr(line_end + 1, length);
  // The checksum comes before the parsing, so a mismatch leaves *call untouched; fields that fail
  // to parse may leave it partly filled.
  if (bytes[line_end + 1 + length] != '\n' || Crc32(payload) != crc || !ParsePayload(payload, call)) {
    return RecordRead::kDamaged;
  }
  *used = line_end + 1 + length + 1;
  return RecordRead::kRecord;
}

}  // namespace kalvenor::host
