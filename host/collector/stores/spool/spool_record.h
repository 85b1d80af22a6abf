// The spool's file format, one function each way. The file begins with the
// line "kalvenor-spool 1\n" (the name and the format's version); then each
// call is one record that delimits itself: "R LENGTH CRC\n" (LENGTH the
// payload's bytes in decimal, CRC its CRC-32 in eight hex digits), the
// payload and a line feed. The payload is the fields as "SIZE:BYTES", in
// the order spooled time (Unix seconds), start, duration, number, called
// number, amount, so that no byte of a field needs escaping.
#ifndef KALVENOR_HOST_STORES_SPOOL_SPOOL_RECORD_H_
#define KALVENOR_HOST_STORES_SPOOL_SPOOL_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/reference/events/call_row.h"

namespace kalvenor::host {

inline constexpr char kSpoolHeader[] = "kalvenor-spool 1\n";
inline constexpr size_t kSpoolHeaderSize = sizeof kSpoolHeader - 1;
// The name before the version: a file that begins so and names another
// version is this program's, of another format.
inline constexpr char kSpoolName[] = "kalvenor-spool ";

// A call in the spool, with the Unix time at which it was spooled.
struct SpooledCall {
  CallRow call;
  int64_t spooled_at = 0;
};

uint32_t Crc32(std::string_view bytes);

// Appends the call's record to out.
void AppendSpoolRecord(const SpooledCall& call, std::string* out);

enum class RecordRead {
  kRecord,  // *call is the record at the front of bytes, *used its size
  kCut,     // bytes end within the record: a write that did not finish
  kDamaged, // the record is whole but its frame, checksum or fields do not hold
};

// Reads the record at the front of bytes.
RecordRead ReadSpoolRecord(std::string_view bytes, SpooledCall* call, size_t* used);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_SPOOL_SPOOL_RECORD_H_
