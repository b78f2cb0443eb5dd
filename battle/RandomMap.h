#pragma once
// Random obstacle layouts: patterns placed band by band in the upper-left quarter of a W × H
// table, then mirrored across both axes. Draws come from engine::Random (seedable).

#include <cstdint>
#include <optional>
#include <vector>

#include "host/Singleton.h"

class RandomMap : public Singleton<RandomMap> {
public:
  // A pattern: rows of cell values (a row may be absent); its width is its longest row.
  using Row = std::optional<std::vector<std::int32_t>>;
  using Pattern = std::vector<Row>;

  // The table, row-major. Bands: a draw in [1, maxRow) of them, step max(1, (H/2) / bands); each
  // band places a draw in [1, maxCol) of patterns at random columns of the quarter, with 100
  // tries in all per band; a pattern wider than the quarter or over a filled cell is refused.
  // Throws engine::ScriptError for W or H below 1, no pattern, and a placement test that reaches
  // past the table (the test stops at the first filled cell before that).
  std::vector<std::int32_t> GenerateMap(std::int32_t width, std::int32_t height, std::int32_t maxRow,
                                        std::int32_t maxCol, const std::vector<Pattern>& patterns) const;
};
