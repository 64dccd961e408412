// PredIndex against a plain map of the same lists: appends at and across 64-operation words,
// truncations at, before and after word edges, and appends after a truncation.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "pred_index.h"

namespace automerge::detail {
namespace {

void expect_same(const PredIndex& index, const std::map<std::size_t, std::uint32_t>& model, std::size_t ops) {
  for (std::size_t op = 0; op < ops + 70; ++op) {
    auto it = model.find(op);
    ASSERT_EQ(index.at(op), it == model.end() ? PredIndex::kNone : it->second) << "operation " << op;
  }
  ASSERT_EQ(index.refs().size(), model.size());
}

TEST(PredIndex, AgreesWithAMapThroughAppendsAndTruncations) {
  std::mt19937 rng(7);
  PredIndex index;
  std::map<std::size_t, std::uint32_t> model;
  std::size_t ops = 0;  // the arena's length
  for (int round = 0; round < 400; ++round) {
    if (rng() % 5 == 0 && ops > 0) {
      // Cut at a word edge, next to one, or anywhere.
      const std::size_t edge = ops / 64 * 64;
      const std::size_t choices[] = {edge, edge > 0 ? edge - 1 : 0, edge + 1, rng() % ops};
      const std::size_t keep = std::min(ops, choices[rng() % 4]);
      index.truncate(keep);
      model.erase(model.lower_bound(keep), model.end());
      ops = keep;
    } else {
      // A run of operations, some with lists, the gaps sometimes a word or more long.
      ops += rng() % 3 == 0 ? rng() % 150 : 0;
      const auto ref = static_cast<std::uint32_t>(rng());
      index.append(ops, ref);
      model[ops] = ref;
      ++ops;
    }
    expect_same(index, model, ops);
  }
}

TEST(PredIndex, RefusesAListNotedOutOfArenaOrder) {
  PredIndex index;
  index.append(10, 1);
  EXPECT_THROW(index.append(10, 2), std::logic_error);
  EXPECT_THROW(index.append(3, 2), std::logic_error);
  index.truncate(5);
  EXPECT_EQ(index.at(10), PredIndex::kNone);
  index.append(5, 3);
  EXPECT_EQ(index.at(5), 3u);
}

}  // namespace
}  // namespace automerge::detail
