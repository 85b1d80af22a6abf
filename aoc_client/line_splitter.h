// The body write callback: gathers the body's bytes into lines and hands
// every finished line to the call line parser.
#ifndef KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_
#define KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_

#include <cstddef>

#include "aoc_client/write_context.h"

namespace kalvenor {

// libcurl's CURLOPT_WRITEFUNCTION with a WriteContext as its data. Takes the
// whole piece and returns size * nmemb; returns 0 only when memory runs out,
// which makes libcurl end the transfer with its write error.
size_t fnWriteFunc(char* data, size_t size, size_t nmemb, void* context);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_LINE_SPLITTER_H_
