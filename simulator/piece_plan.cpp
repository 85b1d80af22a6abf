#include "simulator/piece_plan.h"

#include <algorithm>

#include "simulator/seeded_random.h"

namespace kalvenor::sim {

std::vector<std::size_t> PlanPieces(std::size_t body_size, ChunkRange range, std::uint64_t seed) {
  std::vector<std::size_t> pieces;
  if (body_size == 0) return pieces;
  if (range.min == 0) {
    pieces.push_back(body_size);
    return pieces;
  }
  // A stream of its own, so that piece sizes do not follow the call values.
  SeededRandom random(seed ^ 0x5EEDC0DE5EEDC0DEull);
  const std::size_t high = std::max(range.min, range.max);
  std::size_t left = body_size;
  while (left > 0) {
    const auto size = static_cast<std::size_t>(random.Between(range.min, high));
    const std::size_t piece = std::min(size, left);
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

}  // namespace kalvenor::sim
