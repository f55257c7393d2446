// The bitmap font the screen pictures are drawn with: GNU Unifont in its
// .hex form (one glyph a line, "XXXX:" and 32 hex digits for an 8x16 glyph or
// 64 for a 16x16 one), read from the installed Debian package at run time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

struct Glyph {
  int width = 8;                         // 8 or 16 pixels; always 16 high
  std::array<std::uint16_t, 16> rows{};  // bit 15 is the leftmost pixel
  bool Lit(int x, int y) const { return (rows[y] >> (15 - x)) & 1u; }
};

class BitmapFont {
 public:
  // Reads a .hex font. Raises DosError 53 when the file cannot be read and 54
  // when it holds no glyph of the form above.
  static BitmapFont Load(const std::filesystem::path& hexFile);

  // The font named by the setting DOSPLAT_FONT, else the first of
  // FontSearchPaths() that exists; loaded once per process. Raises DosError 53
  // when there is none.
  static const BitmapFont& Installed();

  // The glyph of a code point, or nullptr when the font has none.
  const Glyph* Find(char32_t codePoint) const;
  // The glyph of a code point, else the font's U+FFFD, else a hollow box.
  const Glyph& GlyphOf(char32_t codePoint) const;

  std::size_t size() const { return glyphs_.size(); }

 private:
  std::unordered_map<char32_t, Glyph> glyphs_;
  Glyph missing_;
};

// Where the installed font is looked for, in order (the Japanese glyph set
// first, then the plain one).
std::vector<std::filesystem::path> FontSearchPaths();

}  // namespace plat
