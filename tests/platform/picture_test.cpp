// Pictures of the screen, read back from the PNG file pixel by pixel.
#include "platform/picture/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/console/screen.h"
#include "platform/dos/error.h"
#include "platform/picture/font.h"
#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;
using plat::Image;
using plat::PaletteRgb;
using plat::Rgb;
using plat::ScreenModel;

constexpr int kYellow = 6;  // every box outline

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "picture_test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Image ReadPng(const fs::path& file) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&info, file.c_str())) {
    ADD_FAILURE() << "not a PNG: " << file << ": " << info.message;
    return {};
  }
  info.format = PNG_FORMAT_RGB;
  Image image;
  image.width = static_cast<int>(info.width);
  image.height = static_cast<int>(info.height);
  image.rgb.resize(PNG_IMAGE_SIZE(info));
  if (!png_image_finish_read(&info, nullptr, image.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "unreadable PNG: " << info.message;
  }
  return image;
}

// Writes the screen to a PNG and reads it back.
Image RoundTrip(const ScreenModel& screen, int scale = 1) {
  TempDir dir;
  fs::path file = dir.path() / "screen.png";
  plat::WritePicture(screen, file, scale);
  return ReadPng(file);
}

void Print(ScreenModel& screen, int row, int column, int fg, int bg, std::string_view sjis) {
  screen.MoveCursor(row, column);
  screen.SetColour(fg, bg);
  screen.PrintText(sjis);
}

// What a text cell range shows: '#' for a pixel in `fg`, '.' for one in
// `bg`, '?' for any other colour; one line per pixel row.
std::string Pattern(const Image& image, int row, int column, int cells, int fg, int bg) {
  std::string out;
  for (int y = 16 * (row - 1); y < 16 * row; ++y) {
    for (int x = 8 * (column - 1); x < 8 * (column - 1 + cells); ++x) {
      Rgb p = image.At(x, y);
      out += p == PaletteRgb(fg) ? '#' : p == PaletteRgb(bg) ? '.' : '?';
    }
    out += '\n';
  }
  return out;
}

// The same picture drawn from the font's own glyph, placed `offset` pixels
// into a range of `cells` cells.
std::string GlyphPattern(char32_t codePoint, int cells, int offset) {
  const plat::Glyph& g = plat::BitmapFont::Installed().GlyphOf(codePoint);
  std::string out;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8 * cells; ++x) {
      int gx = x - offset;
      out += gx >= 0 && gx < g.width && g.Lit(gx, y) ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

TEST(PaletteTest, ColourNumbersGiveTheirColours) {
  const struct {
    int colour;
    Rgb rgb;
  } cases[] = {{0, {0, 0, 0}},   {1, {0, 0, 255}},   {2, {255, 0, 0}},   {3, {255, 0, 255}},
               {4, {0, 255, 0}}, {5, {0, 255, 255}}, {6, {255, 255, 0}}, {7, {255, 255, 255}}};
  for (const auto& c : cases) EXPECT_EQ(PaletteRgb(c.colour), c.rgb) << "colour " << c.colour;
}

// The two boxes of the opening screen: every outline pixel in colour 6, the
// pixels just inside and just outside the outline left as they were.
TEST(PictureTest, OpeningScreenBoxesStandAtTheirExactPixels) {
  ScreenModel screen;
  screen.DrawBox(1, 110, 480, 150);
  screen.DrawBox(1, 206, 560, 258);
  Image image = RoundTrip(screen);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);

  const struct { int x1, y1, x2, y2; } boxes[] = {{1, 110, 480, 150}, {1, 206, 560, 258}};
  const Rgb yellow = PaletteRgb(kYellow), black = PaletteRgb(0);
  for (const auto& b : boxes) {
    SCOPED_TRACE("box " + std::to_string(b.x1) + "," + std::to_string(b.y1) + "-" +
                 std::to_string(b.x2) + "," + std::to_string(b.y2));
    int wrongOutline = 0, wrongInside = 0, wrongOutside = 0;
    for (int x = b.x1; x <= b.x2; ++x) {
      wrongOutline += (image.At(x, b.y1) != yellow) + (image.At(x, b.y2) != yellow);
      wrongOutside += (image.At(x, b.y1 - 1) != black) + (image.At(x, b.y2 + 1) != black);
      if (x > b.x1 && x < b.x2) {
        wrongInside += (image.At(x, b.y1 + 1) != black) + (image.At(x, b.y2 - 1) != black);
      }
    }
    for (int y = b.y1; y <= b.y2; ++y) {
      wrongOutline += (image.At(b.x1, y) != yellow) + (image.At(b.x2, y) != yellow);
      wrongOutside += (image.At(b.x1 - 1, y) != black) + (image.At(b.x2 + 1, y) != black);
      if (y > b.y1 && y < b.y2) {
        wrongInside += (image.At(b.x1 + 1, y) != black) + (image.At(b.x2 - 1, y) != black);
      }
    }
    EXPECT_EQ(wrongOutline, 0);
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
  }
}

// The graphics plane lies over the text plane: a box line crossing text keeps
// its colour over both the glyph and the cell background.
TEST(PictureTest, BoxLinesLieOverText) {
  ScreenModel screen;
  Print(screen, 14, 1, 7, 3, "\x82\x6d\x82\x6e");  // "ＮＯ"; the stem of Ｎ stands at x 3
  screen.MoveCursor(std::nullopt, std::nullopt, 0);
  Image under = RoundTrip(screen);
  ASSERT_EQ(under.At(3, 215), PaletteRgb(7));
  ASSERT_EQ(under.At(1, 215), PaletteRgb(3));
  screen.DrawBox(1, 200, 3, 300);
  Image over = RoundTrip(screen);
  for (int y = 208; y < 224; ++y) {
    EXPECT_EQ(over.At(1, y), PaletteRgb(kYellow)) << "y " << y;
    EXPECT_EQ(over.At(3, y), PaletteRgb(kYellow)) << "y " << y;
    EXPECT_EQ(over.At(2, y), under.At(2, y)) << "y " << y;
  }
}

// Where each kind of character is drawn: its font glyph exactly, in the cells
// it takes, in the foreground colour on the background colour.
TEST(PictureTest, CharactersAreDrawnFromTheFontInTheirCells) {
  const struct {
    const char* name;
    const char* sjis;
    char32_t codePoint;
    int cells;
    int offset;  // of the glyph within the cells
  } cases[] = {
      {"Kanji, 16x16 across two cells", "\x93\xfa", U'\u65E5', 2, 0},
      {"half-width katakana, 8x16 in one cell", "\xb1", U'\uFF71', 1, 0},
      {"letter", "A", U'A', 1, 0},
      {"double-byte character with a narrow glyph, centred", "\x83\x9f", U'\u0391', 2, 4},
      {"control byte, shown as the terminal shows it", "\x01", U'\uFFFD', 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    Print(screen, 5, 11, 2, 1, c.sjis);
    screen.MoveCursor(std::nullopt, std::nullopt, 0);
    Image image = RoundTrip(screen);
    std::string drawn = Pattern(image, 5, 11, c.cells, 2, 1);
    EXPECT_EQ(drawn, GlyphPattern(c.codePoint, c.cells, c.offset));
    EXPECT_NE(drawn.find('#'), std::string::npos);
    // The cells on either side show nothing of it.
    EXPECT_EQ(Pattern(image, 5, 10, 1, 7, 0), GlyphPattern(U' ', 1, 0));
    EXPECT_EQ(Pattern(image, 5, 11 + c.cells, 1, 7, 0), GlyphPattern(U' ', 1, 0));
  }
}

TEST(PictureTest, ZeroByteIsDrawnAsABlank) {
  ScreenModel screen;
  Print(screen, 5, 11, 7, 0, std::string_view("\0", 1));
  screen.MoveCursor(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(Pattern(RoundTrip(screen), 5, 11, 1, 7, 0), GlyphPattern(U' ', 1, 0));
}

TEST(PictureTest, KanjiHasForegroundPixelsInBothHalves) {
  ScreenModel screen;
  Print(screen, 3, 11, 7, 0, "\x93\xfa");  // "日"
  Image image = RoundTrip(screen);
  for (int column : {11, 12}) {
    EXPECT_NE(Pattern(image, 3, column, 1, 7, 0).find('#'), std::string::npos)
        << "column " << column;
  }
}

// The opening screen's key bar, 0 on 3: only those two colours in its 77
// cells, both present; the columns after it in 7 on 0.
TEST(PictureTest, KeyBarShowsBlackTextOnMagenta) {
  ScreenModel screen;
  // "＜次=f.10＞＜中止=ESC＞" and blanks to 77 bytes
  std::string bar = "\x81\x83\x8e\x9f=f.10\x81\x84\x81\x83\x92\x86\x8e\x7e=ESC\x81\x84";
  bar += std::string(77 - bar.size(), ' ');
  Print(screen, 25, 1, 0, 3, bar);
  screen.MoveCursor(std::nullopt, std::nullopt, 0);
  Image image = RoundTrip(screen);
  std::string drawn = Pattern(image, 25, 1, 77, 0, 3);
  EXPECT_EQ(drawn.find('?'), std::string::npos);
  EXPECT_NE(drawn.find('#'), std::string::npos);
  EXPECT_NE(drawn.find('.'), std::string::npos);
  std::string rest = Pattern(image, 25, 78, 3, 7, 0);
  EXPECT_EQ(rest.find_first_not_of(".\n"), std::string::npos);
}

TEST(PictureTest, CursorIsAnUnderlineOnlyWhenVisible) {
  for (int visible : {0, 1}) {
    SCOPED_TRACE("visible " + std::to_string(visible));
    ScreenModel screen;
    screen.MoveCursor(10, 20, visible);
    std::string cell = Pattern(RoundTrip(screen), 10, 20, 1, 7, 0);
    std::string expected = GlyphPattern(U' ', 1, 0);
    if (visible) expected.replace(expected.size() - 18, 17, "########\n########");
    EXPECT_EQ(cell, expected);
  }
}

TEST(PictureTest, ScaleMakesEveryPixelASquare) {
  ScreenModel screen;
  Print(screen, 1, 12, 0, 6, "\x93\xfa\xb1");
  screen.DrawBox(1, 110, 480, 150);
  Image one = RoundTrip(screen);
  for (int scale : {2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Image big = RoundTrip(screen, scale);
    ASSERT_EQ(big.width, 640 * scale);
    ASSERT_EQ(big.height, 400 * scale);
    int wrong = 0;
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x) wrong += big.At(x, y) != one.At(x / scale, y / scale);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PictureTest, ScaleOutsideOneToEightIsRefused) {
  ScreenModel screen;
  TempDir dir;
  for (int scale : {0, -1, 9}) {
    EXPECT_THROW(plat::WritePicture(screen, dir.path() / "x.png", scale), std::invalid_argument);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PictureTest, UnwritablePlacesRaiseTheirErrorNumbers) {
  ScreenModel screen;
  TempDir dir;
  try {
    plat::WritePicture(screen, dir.path() / "missing" / "x.png");
    ADD_FAILURE() << "no error for a missing directory";
  } catch (const plat::DosError& e) {
    EXPECT_EQ(e.number(), plat::err::kPathNotFound);
  }

  // A read-only directory, tried as an unprivileged user (root ignores it).
  fs::path readOnly = dir.path() / "ro";
  fs::create_directory(readOnly);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  plat::BitmapFont::Installed();  // loaded before the child drops its rights
  EXPECT_EQ(testsupport::ErrorAsNobody([&] { plat::WritePicture(screen, readOnly / "x.png"); }),
            plat::err::kPermissionDenied);
  EXPECT_FALSE(fs::exists(readOnly / "x.png"));
}

// A small .hex font: "A" as a full 8x16 block, U+FFFD as a single dot.
void WriteSmallFont(const fs::path& file) {
  std::ofstream(file) << "0041:" << std::string(32, 'F') << "\n"
                      << "# not a glyph\n"
                      << "FFFD:" << std::string(30, '0') << "80\n"
                      << "65E5:" << std::string(64, 'F') << "\r\n";
}

TEST(FontTest, LoadsHexGlyphsOfBothWidths) {
  TempDir dir;
  WriteSmallFont(dir.path() / "small.hex");
  plat::BitmapFont font = plat::BitmapFont::Load(dir.path() / "small.hex");
  EXPECT_EQ(font.size(), 3u);
  ASSERT_NE(font.Find(U'A'), nullptr);
  EXPECT_EQ(font.Find(U'A')->width, 8);
  EXPECT_TRUE(font.Find(U'A')->Lit(7, 15));
  EXPECT_FALSE(font.Find(U'A')->Lit(8, 0));
  ASSERT_NE(font.Find(U'\u65E5'), nullptr);
  EXPECT_EQ(font.Find(U'\u65E5')->width, 16);
  EXPECT_TRUE(font.Find(U'\u65E5')->Lit(15, 15));
  // A character the font lacks shows as the font's U+FFFD.
  EXPECT_EQ(font.Find(U'B'), nullptr);
  EXPECT_TRUE(font.GlyphOf(U'B').Lit(0, 15));
  EXPECT_FALSE(font.GlyphOf(U'B').Lit(1, 15));
}

TEST(FontTest, MissingOrForeignFilesRaiseErrors) {
  TempDir dir;
  std::ofstream(dir.path() / "notes.txt") << "these are not glyphs\n";
  const struct {
    const char* file;
    int number;
  } cases[] = {{"absent.hex", plat::err::kFileNotFound}, {"notes.txt", plat::err::kBadFileMode}};
  for (const auto& c : cases) {
    try {
      plat::BitmapFont::Load(dir.path() / c.file);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const plat::DosError& e) {
      EXPECT_EQ(e.number(), c.number) << c.file;
    }
  }
}

// The setting DOSPLAT_FONT chooses the font (run in a fresh process, since the
// installed font is loaded once per process).
TEST(FontDeathTest, SettingChoosesTheFont) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  WriteSmallFont(dir.path() / "small.hex");
  fs::path font = dir.path() / "small.hex";
  EXPECT_EXIT(
      {
        setenv("DOSPLAT_FONT", font.c_str(), 1);
        ScreenModel screen;
        screen.PrintText("AB");
        Image image = plat::DrawPicture(screen);
        // "A" is a full block; "B" is missing, so the font's U+FFFD (one dot).
        bool ok = image.At(7, 0) == PaletteRgb(7) && image.At(8, 15) == PaletteRgb(7) &&
                  image.At(9, 15) == PaletteRgb(0);
        fs::remove_all(dir.path());  // the child's own directory: exit skips its destructor
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("DOSPLAT_FONT", (dir.path() / "absent.hex").c_str(), 1);
        int number = 0;
        try {
          plat::DrawPicture(ScreenModel());
        } catch (const plat::DosError& e) {
          number = e.number();
        }
        fs::remove_all(dir.path());
        std::exit(number);
      },
      testing::ExitedWithCode(plat::err::kFileNotFound), "");
}

}  // namespace
