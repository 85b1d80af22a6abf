#include "aoc_client/header_mask.h"

#include <iterator>
#include <string_view>

#include "platform/types/text.h"

namespace kalvenor {
namespace {

using Place = HeaderMaskState::Place;

constexpr std::string_view kMaskedNames[] = {"authorization", "proxy-authorization"};


void StartLine(HeaderMaskState* state) {
  state->place = Place::kName;
  state->name_length = 0;
  state->candidates = 0xFF;
}

// One byte of a header name: narrows the masked names it still fits, or
// leaves the name when it ends in a colon or fits none.
void NameByte(HeaderMaskState* state, char c) {
  uint8_t fitting = 0;
  for (size_t n = 0; n < std::size(kMaskedNames); ++n) {
    if ((state->candidates & (1u << n)) == 0) continue;
    const std::string_view name = kMaskedNames[n];
    if (c == ':' ? name.size() == state->name_length
                 : name.size() > state->name_length && name[state->name_length] == platform::AsciiLower(c)) {
      fitting |= static_cast<uint8_t>(1u << n);
    }
  }
  if (fitting == 0) {
    state->place = Place::kRest;
  } else if (c == ':') {
    state->place = Place::kBlanks;
  } else {
    state->candidates = fitting;
    ++state->name_length;
  }
}

}  // namespace

void MaskCredentialHeaders(HeaderMaskState* state, const char* block, size_t size, char* masked) {
  for (size_t i = 0; i < size; ++i) {
    const char c = block[i];
    bool hide = false;
    if (c == '\n') {
      StartLine(state);
    } else if (c == '\r') {
      // The CR ends what is masked; the next line starts after an LF only.
      state->place = Place::kRest;
    } else {
      switch (state->place) {
        case Place::kName:
          NameByte(state, c);
          break;
        case Place::kBlanks:
          if (c == ' ' || c == '\t') break;
          state->place = Place::kValue;
          hide = true;
          break;
        case Place::kValue:
          hide = true;
          break;
        case Place::kRest:
          break;
      }
    }
    if (masked != nullptr) masked[i] = hide ? '*' : c;
  }
}

}  // namespace kalvenor
