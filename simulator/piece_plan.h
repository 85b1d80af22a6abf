// How the body is cut into pieces for chunked transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvenor::sim {

// Piece sizes: fixed when min == max, otherwise drawn from [min, max] by the
// seed. min == 0 means no chunking: the whole body goes as one piece.
struct ChunkRange {
  std::size_t min = 0;
  std::size_t max = 0;
};

// The sizes of the pieces of a body of `body_size` bytes, in order; they add
// up to body_size (the last piece may be shorter). An empty body has none.
std::vector<std::size_t> PlanPieces(std::size_t body_size, ChunkRange range, std::uint64_t seed);

}  // namespace kalvenor::sim
