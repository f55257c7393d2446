// The ncursesw terminal front end: shows a ScreenModel in a UTF-8 terminal
// and reads keys through ncurses' own key decoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console/screen.h"

namespace plat::terminal {

// Enters full-screen mode at first use (and again after Leave). Exits the
// process with a message when the locale's character set is not UTF-8.
void Enter();

// Brings the terminal up to date with the screen: only cells that changed
// since the last call are sent, and nothing when the screen's generation has
// not moved.
void Show(const ScreenModel& screen);

// The next key, waiting at most timeoutMs (-1: for ever). While the terminal
// is smaller than 80x25 it says so and takes no keys.
std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs);

// Cursor visible, keypad off, cooked mode, normal screen. Safe to call more
// than once, and from a signal handler.
void Leave();

bool Active();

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

}  // namespace plat::terminal
