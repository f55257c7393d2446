// Pictures of the screen: the screen model drawn as a 640x400 PNG (the text
// plane with a bitmap font in the console's palette, and the graphics plane).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/console/palette.h"
#include "platform/console/screen.h"

namespace plat {

// An RGB image, three bytes a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb At(int x, int y) const;
};

// The screen drawn as pixels, 640x400 times `scale` (1 to 8, each screen pixel
// becomes a square of scale x scale): every text cell in its background
// colour, the glyph of its character in its foreground colour, the cursor
// (when visible) as an underline, and the graphics plane over all of it.
// Raises DosError 53 when no font is installed (see platform/PICTURES.md).
Image DrawPicture(const ScreenModel& screen, int scale = 1);

// Writes the screen as a PNG of 640x400 pixels times `scale`. Raises a
// DosError when the file cannot be written.
void WritePicture(const ScreenModel& screen, const std::filesystem::path& png, int scale = 1);

}  // namespace plat
