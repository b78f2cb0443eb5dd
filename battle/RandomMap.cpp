/*
 * Builds an obstacle table by stamping random patterns into its upper-left quarter, then copying
 * that quarter to the other three. Rows are walked in bands, and each band draws a pattern and a
 * column until its quota or its tries run out. A stamp is written only after the fits test has
 * accepted the same position, so the writes carry no bounds check of their own. Mirroring must
 * come last, because it copies whatever the bands left behind.
 */
#include "battle/RandomMap.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/script_error.h"

namespace {

// Absent rows count as width 0, so a pattern made only of them has width 0, fits at every drawn
// column and counts as placed without writing a cell.
std::int32_t WidthOf(const RandomMap::Pattern& p) {
  std::size_t w = 0;
  for (const auto& row : p)
    if (row) w = std::max(w, row->size());
  return static_cast<std::int32_t>(w);
}

}  // namespace

std::vector<std::int32_t> RandomMap::GenerateMap(std::int32_t W, std::int32_t H, std::int32_t maxRow,
                                                 std::int32_t maxCol, const std::vector<Pattern>& patterns) const {
  if (W < 1 || H < 1)
    throw engine::ScriptError("RandomMap.GenerateMap: the grid " + std::to_string(W) + " x " + std::to_string(H) +
                              " has no cell");
  if (patterns.empty()) throw engine::ScriptError("RandomMap.GenerateMap: no pattern to place");
  // The product is taken in 64 bits, as W * H could overflow 32 bits.
  const auto cells = static_cast<std::int64_t>(W) * H;
  std::vector<std::int32_t> table(static_cast<std::size_t>(cells), 0);
  const std::int32_t halfW = W / 2, halfH = H / 2;
  const std::int32_t bands = engine::Random::Range(1, maxRow);
  // At least 1, so the row loop advances even with more bands than rows. With H = 20 and 3 bands
  // the step is 10 / 3 = 3, and bands start at rows 0, 3, 6 and 9 unless a tall pattern pushes
  // them down.
  const std::int32_t step = std::max(1, halfH / bands);

  // Whether p fits at (row, col); stops at the first filled cell, fails past the table's end.
  auto fits = [&](const Pattern& p, std::int32_t row, std::int32_t col) {
    // Columns are held inside the left half here, but rows are not: a pattern may hang below the
    // quarter, and only the table's end stops it.
    if (col + WidthOf(p) > halfW) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (!p[i]) continue;
      for (std::size_t k = 0; k < p[i]->size(); ++k) {
        const std::int64_t at = static_cast<std::int64_t>(row) * W + col + static_cast<std::int64_t>(i) * W +
                                static_cast<std::int64_t>(k);
        if (at >= cells)
          throw engine::ScriptError("RandomMap.GenerateMap: a pattern placed at row " + std::to_string(row) +
                                    " reaches past the grid");
        // The pattern's own zero cells need a free place too, yet once written they do not block
        // later patterns.
        if (table[static_cast<std::size_t>(at)] != 0) return false;
      }
    }
    return true;
  };

  std::int32_t row = 0;
  while (row < halfH) {
    // A grid one column wide has no left half to draw a column from, so it stays all zero.
    if (halfW < 1) {
      row += step;
      continue;
    }
    const std::int32_t count = engine::Random::Range(1, maxCol);
    if (count < 1) {
      row += step;
      continue;
    }
    std::int32_t extra = 0, tries = 100, placed = 0;
    while (placed < count) {
      const Pattern& p = patterns[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(patterns.size())))];
      const std::int32_t col = engine::Random::Range(0, halfW);
      // Every draw costs a try, successful or not, so a crowded band ends after at most 100 draws.
      --tries;
      if (!fits(p, row, col)) {
        if (tries < 1) break;
        continue;
      }
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (!p[i]) continue;
        for (std::size_t k = 0; k < p[i]->size(); ++k)
          table[static_cast<std::size_t>(static_cast<std::int64_t>(row) * W + col + static_cast<std::int64_t>(i) * W +
                                         static_cast<std::int64_t>(k))] = (*p[i])[k];
      }
      // Rows by which a pattern overhangs the step. One 5-row pattern with step 3 gives extra 2,
      // so the next band starts 5 rows down.
      extra = std::max(0, std::max(extra, static_cast<std::int32_t>(p.size())) - step);
      ++placed;
      if (tries < 1) break;
    }
    row += step + extra;
  }

  const auto at = [W](std::int32_t r, std::int32_t c) { return static_cast<std::size_t>(static_cast<std::int64_t>(r) * W + c); };
  // Left half onto right first, so that the next pass can copy whole finished rows downwards. With
  // W = 7, columns 0 to 2 go to 6 to 4 and column 3 is left alone. The lower bound of 1 makes a
  // single column copy onto itself.
  for (std::int32_t r = 0; r < std::max(1, halfH); ++r)
    for (std::int32_t c = 0; c < std::max(1, halfW); ++c) table[at(r, W - 1 - c)] = table[at(r, c)];
  // Overwrites the lower rows, including pattern tails that hung into them. With an odd H above 1
  // the middle row is neither source nor target.
  for (std::int32_t r = 0; r < std::max(1, halfH); ++r)
    for (std::int32_t c = 0; c < W; ++c) table[at(H - 1 - r, c)] = table[at(r, c)];

  std::string text;
  for (std::int32_t r = 0; r < H; ++r) {
    for (std::int32_t c = 0; c < W; ++c) text += std::to_string(table[at(r, c)]) + ",";
    text += "\r\n";
  }
  engine::Debug::Log(text);
  return table;
}
