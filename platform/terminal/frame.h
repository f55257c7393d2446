// The frame the terminal shows, as pure code: the cells composed from the
// screen model (text, and box outlines in whole cells) and the bytes that
// bring a terminal from one frame to the next. Nothing here touches a
// terminal; the front end (terminal.h) writes the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/console/screen.h"

namespace plat::terminal {

// How box edges are drawn (setting DOSPLAT_BOXES).
enum class Boxes { kUnicode, kAcs, kAscii };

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

// The terminal's VT100 line-drawing letters by the letter they stand for
// (terminfo acsc); a 0 entry makes that line character fall back to ASCII.
using AcsMap = std::array<char, 128>;

// The cells the terminal shows for the screen: its text, and its box
// outlines as line characters in the cells the text leaves free (the rules
// are in CONSOLE.md, "Boxes in the terminal"). Depends on nothing but its
// arguments.
Grid Compose(const ScreenModel& screen, Boxes boxes, const AcsMap& acsMap);

// One row (1-25) of a grid as UTF-8 text; line characters of the VT100 set
// show as the letters that stand for them.
std::string RowText(const Grid& grid, int row);

// The terminal's strings a frame is written with (from terminfo in the front
// end, plain markers in the tests). Rows and columns count from 1.
struct Strings {
  std::function<std::string(int row, int column)> moveTo;
  // Attributes reset, then the colours of a cell.
  std::function<std::string(int fg, int bg)> colours;
  std::string resetAttributes;
  std::string enterAcs, exitAcs;
  // Scrolling a band of rows; an empty setRegion: the terminal cannot.
  std::function<std::string(int top, int bottom)> setRegion;
  std::string scrollUp;    // at the band's bottom row: its rows move up one
  std::string scrollDown;  // at the band's top row: its rows move down one
};

// Appends to `out` what brings a terminal that shows `shown` to show `want`,
// and makes `shown` that. `shownValid` false: what it shows is not known, and
// every cell is written. Only cells that differ are written; where a band of
// rows of `want` is the shown rows moved up or down by one (a list scrolled
// by one entry), the terminal scrolls the band first.
void Diff(Grid& shown, bool shownValid, const Grid& want, const Strings& strings, std::string& out);

}  // namespace plat::terminal
