/*
 * Draws a ScreenModel into an RGB image and encodes it as a PNG. DrawPicture paints text, cursor
 * and graphics in that order onto one Canvas, each over the last, and enlarges only the finished
 * result, so the drawing functions work in unscaled screen pixels throughout. WritePicture takes
 * that image, encodes it in memory and hands the complete bytes to the host, so a failure to
 * encode leaves the target path untouched.
 */
#include "platform/picture/picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/picture/font.h"
#include "platform/text/sjis.h"

namespace plat {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kMaxScale = 8;

// The unscaled picture, rows from the top and three bytes a pixel. Set does not check its
// coordinates, so whatever draws here must stay within kWidth by kHeight.
class Canvas {
 public:
  Canvas() : rgb_(static_cast<std::size_t>(ScreenModel::kWidth * ScreenModel::kHeight) * 3) {}

  void Set(int x, int y, int colour) {
    Rgb c = PaletteRgb(colour);
    std::size_t i = (static_cast<std::size_t>(y) * ScreenModel::kWidth + x) * 3;
    rgb_[i] = c.r;
    rgb_[i + 1] = c.g;
    rgb_[i + 2] = c.b;
  }

  void Fill(int x0, int y0, int width, int height, int colour) {
    for (int y = y0; y < y0 + height; ++y)
      for (int x = x0; x < x0 + width; ++x) Set(x, y, colour);
  }

  // Draws the lit pixels of a glyph into `columns` text cells starting at x0;
  // fg[i] is the foreground colour of cell i. A glyph narrower than its cells
  // is centred; one wider is folded (each pair of pixel columns becomes one).
  void DrawGlyph(const Glyph& g, int x0, int y0, int columns, const int* fg) {
    int width = columns * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        bool lit = false;
        if (g.width == width) {
          lit = g.Lit(x, y);
        } else if (g.width < width) {
          // An 8-pixel glyph across two cells gets (16 - 8) / 2 = 4 blank columns on each side: x
          // = 4 reads its column 0, and x = 12 is already past its end.
          int gx = x - (width - g.width) / 2;
          lit = gx >= 0 && gx < g.width && g.Lit(gx, y);
        } else {
          // For a 16-pixel glyph in one cell, x = 3 is lit when column 6 or 7 is, so a stroke one
          // pixel wide survives the halving.
          lit = g.Lit(2 * x, y) || g.Lit(2 * x + 1, y);
        }
        // The colour is chosen by cell, so the halves of a two-cell glyph may differ: x = 0 to 7
        // takes fg[0], 8 to 15 takes fg[1]. Unlit pixels are not touched, which keeps the
        // background filled in before.
        if (lit) Set(x0 + x, y0 + y, fg[x / kCellWidth]);
      }
    }
  }

  Image Scaled(int scale) const {
    Image image;
    image.width = ScreenModel::kWidth * scale;
    image.height = ScreenModel::kHeight * scale;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < ScreenModel::kHeight; ++y) {
      // Each source row becomes a band of `scale` output rows; at scale 2, row 3 starts at output
      // row 6.
      std::uint8_t* out = image.rgb.data() + static_cast<std::size_t>(y) * scale * rowBytes;
      const std::uint8_t* in = rgb_.data() + static_cast<std::size_t>(y) * ScreenModel::kWidth * 3;
      for (int x = 0; x < ScreenModel::kWidth; ++x)
        for (int s = 0; s < scale; ++s)
          std::memcpy(out + (std::ptrdiff_t{x} * scale + s) * 3, in + std::ptrdiff_t{x} * 3, 3);
      // The first row of the band is complete by now, so the others are plain copies of it.
      for (int s = 1; s < scale; ++s) std::memcpy(out + s * rowBytes, out, rowBytes);
    }
    return image;
  }

 private:
  std::vector<std::uint8_t> rgb_;
};

void DrawText(const ScreenModel& screen, const BitmapFont& font, Canvas& canvas) {
  for (int r = 1; r <= ScreenModel::kRows; ++r) {
    int y0 = (r - 1) * kCellHeight;
    // The backgrounds of the whole row go down before its first glyph; filled cell by cell along
    // with the glyphs, the second cell of a pair would wipe out the right half of its character.
    for (int c = 1; c <= ScreenModel::kCols; ++c) {
      const Cell& cell = screen.At(r, c);
      canvas.Fill((c - 1) * kCellWidth, y0, kCellWidth, kCellHeight, cell.bg);
    }
    // Characters as the terminal shows them (ScreenModel::Utf8): a double-byte
    // character across its two cells, anything else one cell each.
    for (int c = 1; c <= ScreenModel::kCols;) {
      const Cell& cell = screen.At(r, c);
      // A half without its partner beside it, or a first half in the last column, is drawn as a
      // single cell. The column test comes first so that At is not asked for a column beyond
      // kCols.
      const bool pair = cell.half == 1 && c < ScreenModel::kCols && screen.At(r, c + 1).half == 2;
      std::vector<char32_t> shown = sjis::CodePoints(screen.Utf8(r, c, pair ? 2 : 1));
      if (shown.empty()) shown.push_back(U'\uFFFD');
      if (pair && shown.size() == 1) {
        const int fg[] = {cell.fg, screen.At(r, c + 1).fg};
        canvas.DrawGlyph(font.GlyphOf(shown[0]), (c - 1) * kCellWidth, y0, 2, fg);
      } else {
        // A pair that did not decode to exactly one character gives each cell its own code point
        // in order, and U+FFFD to a cell left without one.
        for (int k = 0; k < (pair ? 2 : 1); ++k) {
          const int fg[] = {screen.At(r, c + k).fg};
          char32_t cp = k < static_cast<int>(shown.size()) ? shown[k] : U'\uFFFD';
          canvas.DrawGlyph(font.GlyphOf(cp), (c - 1 + k) * kCellWidth, y0, 1, fg);
        }
      }
      c += pair ? 2 : 1;
    }
  }
}

void DrawCursor(const ScreenModel& screen, Canvas& canvas) {
  int r = screen.CursorRow(), c = screen.CursorColumn();
  if (!screen.CursorVisible() || r < 1 || r > ScreenModel::kRows || c < 1 || c > ScreenModel::kCols)
    return;
  // Rows count from 1, so r * kCellHeight is the line just below the cell and the bar takes the
  // cell's last two lines: 14 and 15 for row 1.
  canvas.Fill((c - 1) * kCellWidth, r * kCellHeight - 2, kCellWidth, 2, screen.At(r, c).fg);
}

void DrawGraphics(const ScreenModel& screen, Canvas& canvas) {
  // A negative colour means no graphics at that pixel, so the text already drawn there shows
  // through.
  for (int y = 0; y < ScreenModel::kHeight; ++y)
    for (int x = 0; x < ScreenModel::kWidth; ++x)
      if (int colour = screen.Pixel(x, y); colour >= 0) canvas.Set(x, y, colour);
}

}  // namespace

Rgb Image::At(int x, int y) const {
  std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Image DrawPicture(const ScreenModel& screen, int scale) {
  // Checked before the font is looked for or memory is taken; the limit of 8 keeps the image to
  // 5120x3200 pixels, about 49 MB.
  if (scale < 1 || scale > kMaxScale)
    throw std::invalid_argument("picture scale must be 1 to " + std::to_string(kMaxScale));
  const BitmapFont& font = BitmapFont::Installed();
  Canvas canvas;
  DrawText(screen, font, canvas);
  DrawCursor(screen, canvas);
  DrawGraphics(screen, canvas);
  return canvas.Scaled(scale);
}

void WritePicture(const ScreenModel& screen, const std::filesystem::path& png, int scale) {
  Image image = DrawPicture(screen, scale);
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGB;
  // Encoded in memory first, then written through the host seam.
  png_alloc_size_t size = 0;
  std::string bytes;
  // Given a null buffer, libpng only reports the size it needs; the second call then fills a
  // buffer of that size. The row stride of 0 stands for rows packed without padding, as Scaled
  // lays them out.
  bool encoded = png_image_write_to_memory(&info, nullptr, &size, 0, image.rgb.data(), 0, nullptr);
  if (encoded) {
    bytes.resize(size);
    encoded =
        png_image_write_to_memory(&info, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr);
    bytes.resize(size);
  }
  png_image_free(&info);
  if (!encoded) Raise(err::kFileAccess, "cannot encode picture " + png.string());
  // A missing directory is a path not found; a failure the table does not
  // name, a file access error.
  host::Env& env = host::Current();
  if (const int e = env.WriteWholeFile(png, bytes); e != 0) {
    // A failed write may leave part of a file behind, so the path is removed before the error is
    // raised. The code in e was taken beforehand, so the removal does not change what is reported.
    env.Remove(png);
    host::RaiseHostError(e, host::Names::kDirectory, "cannot write picture " + png.string(),
                         err::kFileAccess);
  }
}

}  // namespace plat
