// Compares a screenshot of a terminal showing a screen with the picture of
// the same screen (platform/picture): the background of every cell, the text
// cells (the ink of each glyph, with a tolerance for the font and its
// placement), and the box outlines, which the picture draws as one-pixel
// lines and the terminal as line characters in whole cells (the rules of
// CONSOLE.md, "Boxes in the terminal").
//
//   screen_compare PICTURE.png SHOT.png
//
// The shot's top left 640x400 pixels are the 80x25 cells of 8x16 pixels.
// Exit status 0 when they match, 1 with each difference named, 2 when an
// image cannot be read.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 640, kH = 400, kCols = 80, kRows = 25, kCellW = 8, kCellH = 16;
constexpr int kBoxColour = 6;
// Text cells whose glyph may differ (a character of ambiguous width that the
// terminal draws narrower than the picture, a glyph of another form).
constexpr int kTextTolerance = 4;

struct Image {
  int width = 0, height = 0;
  std::vector<int> colour;  // palette index of each pixel of the 640x400 area
  int At(int x, int y) const { return colour[static_cast<std::size_t>(y) * kW + x]; }
};

// The palette of the screen (red 2, green 4, blue 1); the terminal's bright
// and dim variants fall to the nearest.
int Nearest(int r, int g, int b) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 8; ++i) {
    const int pr = (i & 2) != 0 ? 255 : 0, pg = (i & 4) != 0 ? 255 : 0, pb = (i & 1) != 0 ? 255 : 0;
    const int d = (r - pr) * (r - pr) + (g - pg) * (g - pg) + (b - pb) * (b - pb);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool Load(const char* file, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, file) == 0) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) == 0) return false;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  if (image.width < kW || image.height < kH) return false;
  image.colour.resize(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const png_byte* p = &rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      image.colour[static_cast<std::size_t>(y) * kW + x] = Nearest(p[0], p[1], p[2]);
    }
  }
  return true;
}

struct Cell {
  int bg = 0;
  int inkColour = -1;
  std::array<std::array<bool, kCellW>, kCellH> ink{};
  int inkCount = 0;
};

using Cells = std::array<std::array<Cell, kCols>, kRows>;
using Mask = std::vector<bool>;

// Per cell: the most frequent colour is the background, the rest is ink
// (pixels of `ignore` left out).
Cells CellsOf(const Image& image, const Mask& ignore) {
  Cells cells{};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::array<int, 8> count{};
      for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
          const int px = c * kCellW + x, py = r * kCellH + y;
          if (!ignore[static_cast<std::size_t>(py) * kW + px]) ++count[image.At(px, py)];
        }
      }
      Cell& cell = cells[r][c];
      cell.bg = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
      std::array<int, 8> inkCount{};
      for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
          const int px = c * kCellW + x, py = r * kCellH + y;
          const int colour = image.At(px, py);
          if (ignore[static_cast<std::size_t>(py) * kW + px] || colour == cell.bg) continue;
          cell.ink[y][x] = true;
          ++cell.inkCount;
          ++inkCount[colour];
        }
      }
      if (cell.inkCount > 0) {
        cell.inkColour =
            static_cast<int>(std::max_element(inkCount.begin(), inkCount.end()) - inkCount.begin());
      }
    }
  }
  return cells;
}

struct HLine {
  int y, x1, x2;
};
struct VLine {
  int x, y1, y2;
};

// The picture's box lines: runs of 16 pixels or more in the box colour, in
// cells whose background is not that colour (a title bar's is).
void FindLines(const Image& pic, std::vector<HLine>& hs, std::vector<VLine>& vs, Mask& linePixels) {
  const Cells plain = CellsOf(pic, Mask(static_cast<std::size_t>(kW) * kH, false));
  auto box = [&](int x, int y) {
    return pic.At(x, y) == kBoxColour && plain[y / kCellH][x / kCellW].bg != kBoxColour;
  };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (!box(x, y)) continue;
      int end = x;
      while (end + 1 < kW && box(end + 1, y)) ++end;
      if (end - x + 1 >= 16) hs.push_back({y, x, end});
      x = end;
    }
  }
  for (int x = 0; x < kW; ++x) {
    for (int y = 0; y < kH; ++y) {
      if (!box(x, y)) continue;
      int end = y;
      while (end + 1 < kH && box(x, end + 1)) ++end;
      if (end - y + 1 >= 16) vs.push_back({x, y, end});
      y = end;
    }
  }
  for (const HLine& h : hs) {
    for (int x = h.x1; x <= h.x2; ++x) linePixels[static_cast<std::size_t>(h.y) * kW + x] = true;
  }
  for (const VLine& v : vs) {
    for (int y = v.y1; y <= v.y2; ++y) linePixels[static_cast<std::size_t>(y) * kW + v.x] = true;
  }
}

// How well two glyphs' ink agrees: the share of ink pixels in common, at the
// best of a small shift (the terminal may place the font a pixel or two
// lower or further right).
double Overlap(const Cell& a, const Cell& b) {
  double best = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      int both = 0, either = 0;
      for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
          const int sy = y + dy, sx = x + dx;
          const bool inB = sy >= 0 && sy < kCellH && sx >= 0 && sx < kCellW && b.ink[sy][sx];
          both += a.ink[y][x] && inB ? 1 : 0;
          either += a.ink[y][x] || inB ? 1 : 0;
        }
      }
      if (either > 0) best = std::max(best, static_cast<double>(both) / either);
    }
  }
  return best;
}

// A run of `length` ink pixels along one line of the cell: across each row
// (`across`) or down each column.
bool HasStroke(const Cell& cell, bool across, int length) {
  const int lines = across ? kCellH : kCellW, along = across ? kCellW : kCellH;
  for (int i = 0; i < lines; ++i) {
    int run = 0;
    for (int j = 0; j < along; ++j) {
      run = (across ? cell.ink[i][j] : cell.ink[j][i]) ? run + 1 : 0;
      if (run >= length) return true;
    }
  }
  return false;
}
// The shape of a line character in a cell: a horizontal stroke (a run of 4
// ink pixels across) and a vertical one (5 down).
bool HasHorizontal(const Cell& cell) { return HasStroke(cell, true, 4); }
bool HasVertical(const Cell& cell) { return HasStroke(cell, false, 5); }

// The cell rows (from 0) a horizontal line may show in: its own, or the one
// across the boundary when it lies on a row's top or bottom pixel row.
bool HRowFits(const HLine& h, int row) {
  const int own = h.y / kCellH;
  if (row == own) return true;
  if (h.y % kCellH == 0 && row == own - 1) return true;
  return h.y % kCellH == kCellH - 1 && row == own + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_compare PICTURE.png SHOT.png\n");
    return 2;
  }
  Image pic, shot;
  if (!Load(argv[1], pic) || pic.width != kW || pic.height != kH) {
    std::fprintf(stderr, "screen_compare: %s is no 640x400 picture\n", argv[1]);
    return 2;
  }
  if (!Load(argv[2], shot)) {
    std::fprintf(stderr, "screen_compare: %s is no screenshot of 640x400 or more\n", argv[2]);
    return 2;
  }
  std::vector<HLine> hs;
  std::vector<VLine> vs;
  Mask linePixels(static_cast<std::size_t>(kW) * kH, false);
  FindLines(pic, hs, vs, linePixels);
  const Cells p = CellsOf(pic, linePixels);
  const Cells s = CellsOf(shot, Mask(static_cast<std::size_t>(kW) * kH, false));

  int problems = 0, textMismatches = 0;
  auto report = [&](int r, int c, const std::string& what) {
    std::printf("row %d, column %d: %s\n", r + 1, c + 1, what.c_str());
  };
  std::array<std::array<bool, kCols>, kRows> boxCell{};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& pc = p[r][c];
      const Cell& sc = s[r][c];
      if (pc.bg != sc.bg) {
        report(r, c,
               "background " + std::to_string(sc.bg) + ", the picture's " + std::to_string(pc.bg));
        ++problems;
        continue;
      }
      if (pc.inkCount == 0) {
        // No text here: what the terminal shows must be a line character.
        if (sc.inkCount > 0) {
          if (sc.inkColour == kBoxColour) {
            boxCell[r][c] = true;
          } else {
            report(r, c, "ink where the picture has none");
            ++problems;
          }
        }
        continue;
      }
      const double overlap = sc.inkCount == 0 ? 0 : Overlap(pc, sc);
      if (sc.inkColour != pc.inkColour || overlap < 0.5) {
        report(r, c,
               "text differs (colour " + std::to_string(sc.inkColour) + ", the picture's " +
                   std::to_string(pc.inkColour) + "; ink in common " +
                   std::to_string(static_cast<int>(overlap * 100)) + "%)");
        ++textMismatches;
      }
    }
  }
  if (textMismatches > kTextTolerance) problems += textMismatches;

  // Every line character lies on a line of the picture.
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (!boxCell[r][c]) continue;
      const bool h = HasHorizontal(s[r][c]), v = HasVertical(s[r][c]);
      if (h && !std::any_of(hs.begin(), hs.end(), [&](const HLine& l) {
            return c >= l.x1 / kCellW && c <= l.x2 / kCellW && HRowFits(l, r);
          })) {
        report(r, c, "a horizontal line where the picture has none");
        ++problems;
      }
      if (v && !std::any_of(vs.begin(), vs.end(), [&](const VLine& l) {
            return c == l.x / kCellW && r >= l.y1 / kCellH - 1 && r <= l.y2 / kCellH + 1;
          })) {
        report(r, c, "a vertical line where the picture has none");
        ++problems;
      }
      if (!h && !v) {
        report(r, c, "ink in the box colour that is no line");
        ++problems;
      }
    }
  }
  // Every side of a box shows along most of its rows, and every edge that
  // no text lies on along most of its cells.
  for (const VLine& l : vs) {
    const int c = l.x / kCellW, r1 = l.y1 / kCellH, r2 = l.y2 / kCellH;
    if (r2 == r1) continue;  // a box one row tall: its sides are brackets
    int shown = 0;
    for (int r = r1; r <= r2; ++r) shown += boxCell[r][c] && HasVertical(s[r][c]) ? 1 : 0;
    if (2 * shown < r2 - r1 + 1) {
      report(r1, c,
             "the side down to row " + std::to_string(r2 + 1) + " shows in " +
                 std::to_string(shown) + " of its rows");
      ++problems;
    }
  }
  for (const HLine& l : hs) {
    const int c1 = l.x1 / kCellW, c2 = l.x2 / kCellW;
    bool free = true;
    for (int c = c1; c <= c2; ++c) free = free && p[l.y / kCellH][c].inkCount == 0;
    if (!free) continue;
    int shown = 0;
    for (int c = c1; c <= c2; ++c) {
      for (int r = 0; r < kRows; ++r) {
        if (HRowFits(l, r) && boxCell[r][c] && HasHorizontal(s[r][c])) {
          ++shown;
          break;
        }
      }
    }
    if (2 * shown < c2 - c1 + 1) {
      report(l.y / kCellH, c1,
             "the edge to column " + std::to_string(c2 + 1) + " shows in " + std::to_string(shown) +
                 " of its cells");
      ++problems;
    }
  }
  std::printf("%zu horizontal and %zu vertical lines; %d text cells differ (%d allowed); %s\n",
              hs.size(), vs.size(), textMismatches, kTextTolerance,
              problems == 0 ? "the screen matches" : "the screen does not match");
  return problems == 0 ? 0 : 1;
}
