// Masks credentials in the outgoing HTTP header text before it is shown to
// the host. libcurl may hand that text over in more than one block, cut
// anywhere, even inside a header name or a credential, so the masking keeps
// its place in the text from one block to the next.
#ifndef KALVENOR_AOC_CLIENT_HEADER_MASK_H_
#define KALVENOR_AOC_CLIENT_HEADER_MASK_H_

#include <cstddef>
#include <cstdint>

namespace kalvenor {

// Where the masking stands in the outgoing header text of one transfer. A
// default state stands at the start of a line.
struct HeaderMaskState {
  enum class Place : uint8_t {
    kName,    // in the header name at a line's start
    kBlanks,  // behind the colon of a masked header, spaces and tabs shown
    kValue,   // in a credential value: every byte masked up to CR or LF
    kRest,    // in any other line, up to its LF
  };
  Place place = Place::kName;
  uint8_t name_length = 0;    // bytes of the header name seen so far
  uint8_t candidates = 0xFF;  // masked names the header name still fits, one bit each
};

// Masks the next block of the header text: every line (it starts at the
// text's first byte or right after an LF) whose header name is
// Authorization or Proxy-Authorization (letter case ignored, the colon
// right behind the name) keeps its name, its colon and the spaces and tabs
// after the colon, and has every further byte up to the line's CR or LF
// replaced by '*', in whichever block it comes. Writes the `size` bytes of
// the masked copy to `masked`, or only moves `state` on when `masked` is
// null. Never fails.
void MaskCredentialHeaders(HeaderMaskState* state, const char* block, size_t size, char* masked);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_HEADER_MASK_H_
