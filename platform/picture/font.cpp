/*
 * Parses the text of a .hex bitmap font into a map from code point to glyph and answers lookups in
 * it. Load passes each line of the file through ParseLine and settles the fallback glyph last,
 * because it may come from the map just filled. Installed picks a file and keeps the loaded font
 * in a function static, so the loading is done once and later calls share the result.
 */
#include "platform/picture/font.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/dos/error.h"
#include "platform/dos/host.h"

namespace plat {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Value of a run of hex digits, or nullopt when one is not a hex digit.
std::optional<std::uint32_t> HexValue(std::string_view digits) {
  // Eight digits are the most that fit the 32 bits of v; a ninth would push the first one out.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// One line "XXXX:bitmap"; nullopt for a line of any other form.
std::optional<std::pair<char32_t, Glyph>> ParseLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto cp = HexValue(line.substr(0, colon));
  std::string_view bits = line.substr(colon + 1);
  if (!cp || (bits.size() != 32 && bits.size() != 64)) return std::nullopt;
  Glyph g;
  g.width = bits.size() == 32 ? 8 : 16;
  // One hex digit holds 4 pixels, so a row takes 2 digits at width 8 and 4 at width 16; 32 / 2 and
  // 64 / 4 both give 16 rows.
  std::size_t perRow = static_cast<std::size_t>(g.width / 4);
  for (std::size_t y = 0; y < 16; ++y) {
    auto row = HexValue(bits.substr(y * perRow, perRow));
    if (!row) return std::nullopt;
    // Lit counts columns down from bit 15, so an 8-pixel row moves to the high byte: the digits 18
    // become 0x1800, which lights x = 3 and 4.
    g.rows[y] = static_cast<std::uint16_t>(g.width == 8 ? *row << 8 : *row);
  }
  return std::pair{static_cast<char32_t>(*cp), g};
}

// 0x7E00 lights x = 1 to 6 for the top and bottom edges, and 0x4200 only x = 1 and 6 for the sides
// between them.
Glyph HollowBox() {
  Glyph g;
  g.rows[2] = g.rows[13] = 0x7E00;
  for (int y = 3; y < 13; ++y) g.rows[y] = 0x4200;
  return g;
}

}  // namespace

BitmapFont BitmapFont::Load(const std::filesystem::path& hexFile) {
  std::string text;
  if (host::ReadWholeFile(hexFile, text) != 0) {
    Raise(err::kFileNotFound, "font not readable: " + hexFile.string());
  }
  BitmapFont font;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines of any other form are passed over, and of two lines for the same code point the later
    // one wins.
    if (auto parsed = ParseLine(line)) font.glyphs_.insert_or_assign(parsed->first, parsed->second);
  }
  if (font.glyphs_.empty()) Raise(err::kBadFileMode, "not a .hex bitmap font: " + hexFile.string());
  const Glyph* replacement = font.Find(U'\uFFFD');
  // Held as a copy rather than a pointer into the map, so it stays valid when the font object is
  // copied or moved.
  font.missing_ = replacement ? *replacement : HollowBox();
  return font;
}

std::vector<std::filesystem::path> FontSearchPaths() {
  std::vector<std::filesystem::path> paths;
  for (const char* dir : {"/usr/share/unifont", "/usr/local/share/unifont"}) {
    for (const char* name : {"unifont_jp.hex", "unifont.hex"}) {
      paths.push_back(std::filesystem::path(dir) / name);
    }
  }
  return paths;
}

const BitmapFont& BitmapFont::Installed() {
  // A failed load throws out of the initialiser, so a later call tries again.
  static const BitmapFont font = [] {
    const char* setting = std::getenv("DOSPLAT_FONT");
    // A non-empty setting is final: if its file fails to load, the error goes to the caller and
    // the search paths are not tried.
    if (setting && *setting) return Load(setting);
    for (const auto& path : FontSearchPaths()) {
      host::FileInfo info;
      if (host::Current().Stat(path, true, info) == 0 && S_ISREG(info.mode)) return Load(path);
    }
    Raise(err::kFileNotFound,
          "no bitmap font: install the Debian package unifont or set DOSPLAT_FONT to a .hex font");
  }();
  return font;
}

const Glyph* BitmapFont::Find(char32_t codePoint) const {
  auto it = glyphs_.find(codePoint);
  return it == glyphs_.end() ? nullptr : &it->second;
}

const Glyph& BitmapFont::GlyphOf(char32_t codePoint) const {
  const Glyph* g = Find(codePoint);
  return g ? *g : missing_;
}

}  // namespace plat
