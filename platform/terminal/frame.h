// The frame the terminal shows: one record per terminal cell. The cells are
// composed from the screen model by box_layout.h and brought onto the
// terminal by frame_diff.h; nothing here touches a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/screen.h"

namespace plat::terminal {

// What one terminal cell shows. A two-column character sits in its first
// column; the second column holds width 0.
struct Shown {
  std::string glyph;  // UTF-8, or one VT100 line-drawing letter when acs
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  std::uint8_t width = 1;  // 1, 2, or 0 for the second column of a wide one
  bool acs = false;
  bool sureWidth = true;  // every terminal draws it `width` columns wide
  bool operator==(const Shown&) const = default;
};

using Grid = std::array<std::array<Shown, ScreenModel::kCols>, ScreenModel::kRows>;

}  // namespace plat::terminal
