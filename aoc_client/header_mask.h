// Masks credentials in an outgoing block of HTTP header lines before it is
// shown to the host.
#ifndef KALVENOR_AOC_CLIENT_HEADER_MASK_H_
#define KALVENOR_AOC_CLIENT_HEADER_MASK_H_

#include <cstddef>
#include <string>

namespace kalvenor {

// A copy of the block, of the same length, in which every line whose header
// name is Authorization or Proxy-Authorization (letter case ignored, the
// colon right behind the name) keeps its name, its colon and the spaces and
// tabs after the colon, and has every further byte up to the line's CR or
// LF, or the block's end, replaced by '*'.
std::string MaskCredentialHeaders(const char* block, size_t size);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_HEADER_MASK_H_
