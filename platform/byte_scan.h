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
  // The rest, when there were sixteen bytes, as the last sixteen: the
  // bytes before `i` among them hold neither byte.
  if (i != length && length - from >= 16) {
    const size_t last = length - 16;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + last));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, wanted_a), _mm_cmpeq_epi8(block, wanted_b))));
    return mask != 0 ? last + static_cast<size_t>(std::countr_zero(mask)) : length;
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

#if defined(__SSE2__)
namespace byte_scan_detail {

// For each 8-bit mask, the places of its set bits, lowest first (as 32-bit
// numbers, so that they are added to a position as they stand), and their
// count.
struct BitPlaces {
  alignas(16) uint32_t places[256][8];
  unsigned char counts[256];
};
inline constexpr BitPlaces kBitPlaces = [] {
  BitPlaces table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char count = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1u) != 0) table.places[mask][count++] = bit;
    }
    table.counts[mask] = count;
  }
  return table;
}();

// Writes `base` plus each place of the mask's set bits to `out`: eight
// positions whatever the count, without a branch, of which the first
// `count` are the ones wanted. Returns the count.
template <typename Position>
size_t PutPlaces(unsigned mask, size_t base, Position* out) {
  static_assert(sizeof(Position) == 4 || sizeof(Position) == 8);
  const __m128i* const places = reinterpret_cast<const __m128i*>(kBitPlaces.places[mask]);
  const __m128i low = _mm_load_si128(places);
  const __m128i high = _mm_load_si128(places + 1);
  auto store = [](Position* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
  };
  if constexpr (sizeof(Position) == 4) {
    const __m128i at = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(base)));
    store(out, _mm_add_epi32(low, at));
    store(out + 4, _mm_add_epi32(high, at));
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i at = _mm_set1_epi64x(static_cast<long long>(base));
    store(out, _mm_add_epi64(_mm_unpacklo_epi32(low, zero), at));
    store(out + 2, _mm_add_epi64(_mm_unpackhi_epi32(low, zero), at));
    store(out + 4, _mm_add_epi64(_mm_unpacklo_epi32(high, zero), at));
    store(out + 6, _mm_add_epi64(_mm_unpackhi_epi32(high, zero), at));
  }
  return kBitPlaces.counts[mask];
}

}  // namespace byte_scan_detail
#endif

// Writes the positions of the first `most` bytes `c` of the block, in
// order, to `positions` and returns how many it found. `positions` must
// have room for most + kFindAllSlack entries; those behind the count
// returned hold nothing of use. A Position narrower than size_t takes a
// block no longer than its largest value.
template <typename Position>
size_t FindAll(const char* data, size_t length, char c, Position* positions, size_t most) {
  size_t found = 0;
  size_t i = 0;
  if (most == 0) return 0;
#if defined(__SSE2__)
  // Each half of a 16-byte block writes its eight places from a table,
  // whatever its count, so no branch depends on where the bytes lie.
  const __m128i wanted = _mm_set1_epi8(c);
  for (; length - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    found += byte_scan_detail::PutPlaces(mask & 0xFFu, i, positions + found);
    found += byte_scan_detail::PutPlaces(mask >> 8, i + 8, positions + found);
    if (found >= most) return most;
  }
#else
  if constexpr (byte_scan_detail::kWords) {
    for (; length - i >= 8; i += 8) {
      uint64_t marks = byte_scan_detail::Marks(byte_scan_detail::Load(data + i), static_cast<unsigned char>(c));
      while (marks != 0) {
        positions[found++] = static_cast<Position>(i + static_cast<size_t>(std::countr_zero(marks) / 8));
        if (found == most) return found;
        marks &= marks - 1;
      }
    }
  }
#endif
  for (; i < length; ++i) {
    if (data[i] == c) {
      positions[found++] = static_cast<Position>(i);
      if (found == most) return found;
    }
  }
  return found;
}

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_BYTE_SCAN_H_
