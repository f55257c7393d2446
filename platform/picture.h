// Pictures of the screen: the screen model drawn as a 640x400 PNG (the text
// plane with a bitmap font in the console's palette, and the graphics plane).
#pragma once

#include <filesystem>

#include "platform/screen.h"

namespace plat {

// Writes the screen as a PNG of 640x400 pixels times `scale`. Raises a
// DosError when the file cannot be written.
void WritePicture(const ScreenModel& screen, const std::filesystem::path& png, int scale = 1);

}  // namespace plat
