// The masked copy of a whole outgoing header text given at once, through the
// masking the trace forwarding uses block by block.
#ifndef KALVENOR_TESTS_SUPPORT_MASKED_HEADERS_H_
#define KALVENOR_TESTS_SUPPORT_MASKED_HEADERS_H_

#include <string>
#include <string_view>

#include "aoc_client/header_mask.h"

namespace kalvenor::testing {

inline std::string MaskedWhole(std::string_view text) {
  std::string masked(text.size(), '\0');
  HeaderMaskState state;
  MaskCredentialHeaders(&state, text.data(), text.size(), masked.data());
  return masked;
}

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_MASKED_HEADERS_H_
