// The body write callback: gathers the body's bytes into lines and hands
// every finished line to the call line parser.
#ifndef KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_
#define KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_

#include <cstddef>

#include "aoc_client/write_context.h"

namespace kalvenor {

// The longest line that is parsed. The bytes of a longer line are dropped
// as they arrive, up to its line end, so that a server sending one endless
// line cannot take the host's memory; one message reports the line, with
// its length and its first kTooLongShownBytes bytes.
inline constexpr size_t kMaxLineBytes = 1024 * 1024;
inline constexpr size_t kTooLongShownBytes = 64;

// libcurl's CURLOPT_WRITEFUNCTION with a WriteContext as its data. Takes the
// whole piece and returns size * nmemb; returns 0 only when memory runs out,
// which makes libcurl end the transfer with its write error.
size_t fnWriteFunc(char* data, size_t size, size_t nmemb, void* context);

// After a successful transfer: hands the line that the body left without a
// line end to the parser (or reports it when it is too long); does nothing
// when the body ended with a line end.
void FinishLastLine(WriteContext* context);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_
