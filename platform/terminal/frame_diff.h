// The bytes that bring a terminal from one frame to the next, as pure code:
// the front end (terminal.h) writes them.
#pragma once

#include <functional>
#include <string>

#include "platform/terminal/frame.h"

namespace plat::terminal {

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
