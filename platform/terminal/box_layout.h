// The cells the terminal shows for a screen, as pure code: the text, and the
// box outlines of the graphics plane placed in whole cells (the rules are in
// CONSOLE.md, "Boxes in the terminal").
#pragma once

#include <array>
#include <string>

#include "platform/console/screen.h"
#include "platform/terminal/frame.h"

namespace plat::terminal {

// How box edges are drawn (setting DOSPLAT_BOXES).
enum class Boxes { kUnicode, kAcs, kAscii };

// The terminal's VT100 line-drawing letters by the letter they stand for
// (terminfo acsc); a 0 entry makes that line character fall back to ASCII.
using AcsMap = std::array<char, 128>;

// The cells the terminal shows for the screen: its text, and its box
// outlines as line characters in the cells the text leaves free. Depends on
// nothing but its arguments. `ambiguousWidth`: how many columns the terminal
// draws a character of ambiguous width in (line drawing among them); at 2 the
// outlines use `+ - |`, and a character of one cell that is not one column
// everywhere shows as "?", so that every cell stays in its column.
Grid Compose(const ScreenModel& screen, Boxes boxes, const AcsMap& acsMap, int ambiguousWidth = 1);

// One row (1-25) of a grid as UTF-8 text; line characters of the VT100 set
// show as the letters that stand for them.
std::string RowText(const Grid& grid, int row);

}  // namespace plat::terminal
