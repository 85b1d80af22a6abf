/*
 * Checks how a body is divided into pieces: the sizes must add up to the body and keep to the
 * range, and the same seed must give the same sizes again.
 */
#include "simulator/piece_plan.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

namespace kalvenor::sim {
namespace {

TEST(PiecePlan, PiecesCoverTheBodyWithinTheRange) {
  struct Case {
    std::size_t body;
    ChunkRange range;
  };
  // A range of 0-0 means one undivided piece. A body of 5 with a range of 10-20 gives a single
  // piece below the minimum, which is why the last piece is held only to at least 1 and the
  // maximum.
  const Case cases[] = {
      {1000, {0, 0}}, {1000, {7, 7}}, {1000, {1, 1}}, {1000, {3, 40}}, {5, {10, 20}}, {0, {4, 4}}, {0, {0, 0}},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.body) + " bytes in " + std::to_string(c.range.min) + "-" +
                             std::to_string(c.range.max);
    const auto pieces = PlanPieces(c.body, c.range, 9);
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), std::size_t{0}), c.body) << name;
    if (c.body == 0) {
      EXPECT_TRUE(pieces.empty()) << name;
      continue;
    }
    if (c.range.min == 0) {
      EXPECT_EQ(pieces.size(), 1u) << name;
      continue;
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_GE(pieces[i], c.range.min) << name << ", piece " << i;
      EXPECT_LE(pieces[i], c.range.max) << name << ", piece " << i;
    }
    EXPECT_GE(pieces.back(), 1u) << name;
    EXPECT_LE(pieces.back(), c.range.max) << name;
  }
}

TEST(PiecePlan, RandomSizesRepeatForTheSeedAndVary) {
  const auto first = PlanPieces(5000, {1, 64}, 42);
  EXPECT_EQ(first, PlanPieces(5000, {1, 64}, 42));
  EXPECT_NE(first, PlanPieces(5000, {1, 64}, 43));
  // Pieces of at most 64 bytes make at least 79 of them for 5000 bytes, ample for more than 10
  // different sizes.
  const std::set<std::size_t> sizes(first.begin(), first.end());
  EXPECT_GT(sizes.size(), 10u) << "sizes drawn from 1-64 vary";
}

}  // namespace
}  // namespace kalvenor::sim
