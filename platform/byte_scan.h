// Finding given bytes in a block many bytes at a time: sixteen with SSE2,
// eight in a 64-bit word elsewhere, then one by one for the rest.
#ifndef KALVENOR_PLATFORM_BYTE_SCAN_H_
#define KALVENOR_PLATFORM_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace kalvenor::platform {
namespace byte_scan_detail {

#if !defined(__SSE2__)
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of every byte of `word` that equals `byte`, and no other
// bit: XORed with the byte, a match is zero, and
// ~(((x & 0x7f..7f) + 0x7f..7f) | x | 0x7f..7f) marks exactly the zero
// bytes (no carry crosses a byte).
inline uint64_t Marks(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLows) + kLows) | x | kLows);
}

inline uint64_t Load(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Word scanning needs the first byte in the lowest bits.
constexpr bool kWords = std::endian::native == std::endian::little;
#endif

}  // namespace byte_scan_detail

// The position of the first byte `a` or `b` at or after `from`, or
// `length` when there is none.
inline size_t FindEither(const char* data, size_t from, size_t length, char a, char b) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted_a = _mm_set1_epi8(a);
  const __m128i wanted_b = _mm_set1_epi8(b);
  for (; length - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, wanted_a), _mm_cmpeq_epi8(block, wanted_b))));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#else
  if constexpr (byte_scan_detail::kWords) {
    for (; length - i >= 8; i += 8) {
      const uint64_t word = byte_scan_detail::Load(data + i);
      const uint64_t marks = byte_scan_detail::Marks(word, static_cast<unsigned char>(a)) |
                             byte_scan_detail::Marks(word, static_cast<unsigned char>(b));
      if (marks != 0) return i + static_cast<size_t>(std::countr_zero(marks) / 8);
    }
  }
#endif
  for (; i < length; ++i) {
    if (data[i] == a || data[i] == b) return i;
  }
  return length;
}

// Room that FindAll may write to behind the positions it reports.
inline constexpr size_t kFindAllSlack = 16;

// Writes the positions of the first `most` bytes `c` of the block, in
// order, to `positions` and returns how many it found. `positions` must
// have room for most + kFindAllSlack entries; those behind the count
// returned hold nothing of use.
inline size_t FindAll(const char* data, size_t length, char c, size_t* positions, size_t most) {
  size_t found = 0;
  size_t i = 0;
  if (most == 0) return 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; length - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    // Four places are written whatever the count (a place past it is
    // written over later or not used), which spares a branch for each;
    // more than four in sixteen bytes go on one by one.
    // (The count is kept by hand: std::popcount is a library call on
    // x86-64 machines of the base level. Bit 16 is set for the search, so
    // that it never looks at zero, which would cost a branch of its own.)
    size_t* const out = positions + found;
    size_t count = 0;
    auto place = [&](size_t k) {
      out[k] = i + static_cast<size_t>(std::countr_zero(mask | 0x10000u));
      count += mask != 0 ? 1 : 0;
      mask &= mask - 1;
    };
    place(0);
    place(1);
    place(2);
    place(3);
    for (; mask != 0; ++count) {
      out[count] = i + static_cast<size_t>(std::countr_zero(mask));
      mask &= mask - 1;
    }
    found += count;
    if (found >= most) return most;
  }
#else
  if constexpr (byte_scan_detail::kWords) {
    for (; length - i >= 8; i += 8) {
      uint64_t marks = byte_scan_detail::Marks(byte_scan_detail::Load(data + i), static_cast<unsigned char>(c));
      while (marks != 0) {
        positions[found++] = i + static_cast<size_t>(std::countr_zero(marks) / 8);
        if (found == most) return found;
        marks &= marks - 1;
      }
    }
  }
#endif
  for (; i < length; ++i) {
    if (data[i] == c) {
      positions[found++] = i;
      if (found == most) return found;
    }
  }
  return found;
}

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_BYTE_SCAN_H_
