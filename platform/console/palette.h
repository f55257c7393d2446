// The screen's colours as light: one palette for every front end that shows
// the screen (the terminal, the pictures).
#pragma once

#include <cstdint>

namespace plat {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour numbers 0-7 of the screen: 0 black, 1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 white, each at full intensity. Only the low
// three bits of `colour` count.
Rgb PaletteRgb(int colour);

}  // namespace plat
