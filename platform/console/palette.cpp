#include "platform/console/palette.h"

namespace plat {

Rgb PaletteRgb(int colour) {
  auto full = [](bool on) { return static_cast<std::uint8_t>(on ? 0xFF : 0x00); };
  // Bit 0 blue, bit 1 red, bit 2 green.
  return Rgb{full(colour & 2), full(colour & 4), full(colour & 1)};
}

}  // namespace plat
