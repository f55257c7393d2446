#include "platform/terminal/box_layout.h"

#include <cwchar>
#include <string_view>
#include <vector>

#include "platform/text/sjis.h"

namespace plat::terminal {

namespace {

constexpr int kRows = ScreenModel::kRows;
constexpr int kCols = ScreenModel::kCols;

// A character in `span` cells. Where the terminal draws characters of
// ambiguous width two columns wide, one that has a single cell shows as "?"
// (it would cover the next cell too).
Shown Glyph(char32_t cp, const Cell& cell, int span, bool wideAmbiguous) {
  Shown s;
  s.fg = cell.fg;
  s.bg = cell.bg;
  s.width = static_cast<std::uint8_t>(span);
  if (cp < 0x20 || cp == 0x7F) cp = 0xFFFD;
  s.glyph = sjis::Utf8Of(cp);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  if (span == 2) {
    // Wide characters are two columns everywhere; others of a double-byte
    // code (ambiguous width) may be drawn one or two columns wide.
    s.sureWidth = w == 2;
    if (!s.sureWidth && wideAmbiguous && cp >= 0x2190 && cp <= 0x2193) {
      // An arrow, as its half-width form and a blank: two columns in every
      // terminal, and in a multiplexer that counts the arrow as one column
      // inside a terminal that draws it as two.
      static constexpr char32_t kHalfWidth[] = {0xFFE9, 0xFFEA, 0xFFEB, 0xFFEC};
      s.glyph = sjis::Utf8Of(kHalfWidth[cp - 0x2190]) + " ";
      s.sureWidth = true;
    }
  } else {
    s.sureWidth = cp < 0x7F || (cp >= 0xFF61 && cp <= 0xFF9F);
    if (!s.sureWidth && wideAmbiguous) {
      s.glyph = "?";
      s.sureWidth = true;
    }
  }
  return s;
}

// Box outlines in whole cells. The graphics plane's lit pixels are taken
// apart into horizontal and vertical lines, each placed in the cells it
// passes through; the rules of CONSOLE.md ("Boxes in the terminal") then
// decide which of its cells show a line character.

constexpr int kN = 1, kE = 2, kS = 4, kW = 8;  // arms of a line character

struct HLine {
  int y, x1, x2;      // pixels
  int row, c1, c2;    // cells (from 1)
  bool flat = false;  // one of the two edges of a box one text row tall
  bool drawn = true;
  int gapFirst = 0, gapLast = -1;  // cells left free for the text on it
};

struct VLine {
  int x, y1, y2;
  int col, r1, r2;
};

struct Layout {
  std::array<std::array<int, kCols>, kRows> arms{};
  std::array<std::array<char, kCols>, kRows> bracket{};  // '[' or ']' or 0
};

using Flags = std::array<std::array<bool, kCols>, kRows>;

// Cells that count as text: any character, and blanks on a background other
// than black (a highlight bar).
Flags TextCells(const ScreenModel& m) {
  Flags f{};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = m.At(r, c);
      f[r - 1][c - 1] = cell.half != 0 || cell.byte != ' ' || cell.bg != 0;
    }
  }
  return f;
}

// The lit pixels of the graphics plane, read once.
class Plane {
 public:
  explicit Plane(const ScreenModel& m) : lit_(static_cast<std::size_t>(kW * kH)) {
    std::uint8_t* d = lit_.data();
    const std::int8_t* pixel = m.Pixels().data();
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool on = *pixel++ >= 0;
        *d++ = on ? 1 : 0;
        if (on) rowLit_[static_cast<std::size_t>(y)] = colLit_[static_cast<std::size_t>(x)] = true;
      }
    }
  }
  bool Lit(int x, int y) const {
    return x >= 0 && x < kW && y >= 0 && y < kH && lit_.data()[Index(x, y)] != 0;
  }
  // Any pixel of the pixel row (column) is lit.
  bool RowLit(int y) const { return rowLit_[static_cast<std::size_t>(y)]; }
  bool ColumnLit(int x) const { return colLit_[static_cast<std::size_t>(x)]; }
  const std::uint8_t* Data() const { return lit_.data(); }
  // Length of the horizontal (vertical) run of lit pixels through a lit
  // pixel, counted no further than cap.
  int Across(int x, int y, int cap) const { return Run(x, y, 1, 0, cap); }
  int Down(int x, int y, int cap) const { return Run(x, y, 0, 1, cap); }
  // Whether the run of lit pixels x1..x2 on pixel row y (y1..y2 on pixel
  // column x) is a line: where lines touch, their pixels also form short runs
  // across them (two edges on neighbouring pixel rows make a two-pixel run at
  // every column), so a run counts only when some of its pixels lie on no
  // longer run the other way. A lone pixel counts as a short horizontal line.
  bool HLineRun(int y, int x1, int x2) const {
    const int len = x2 - x1 + 1;
    for (int x = x1; x <= x2; ++x) {
      if (Down(x, y, len + 1) <= len) return true;
    }
    return false;
  }
  bool VLineRun(int x, int y1, int y2) const {
    const int len = y2 - y1 + 1;
    for (int y = y1; y <= y2; ++y) {
      if (Across(x, y, len) < len) return true;
    }
    return false;
  }
  // The lit pixel lies on a vertical (horizontal) line.
  bool OnVLine(int x, int y) const {
    int y1 = y, y2 = y;
    while (Lit(x, y1 - 1)) --y1;
    while (Lit(x, y2 + 1)) ++y2;
    return y2 > y1 && VLineRun(x, y1, y2);
  }
  bool OnHLine(int x, int y) const {
    int x1 = x, x2 = x;
    while (Lit(x1 - 1, y)) --x1;
    while (Lit(x2 + 1, y)) ++x2;
    return HLineRun(y, x1, x2);
  }

 private:
  static constexpr int kW = ScreenModel::kWidth, kH = ScreenModel::kHeight;
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x);
  }
  int Run(int x, int y, int dx, int dy, int cap) const {
    int n = 1;
    for (int i = 1; n < cap && Lit(x - i * dx, y - i * dy); ++i) ++n;
    for (int i = 1; n < cap && Lit(x + i * dx, y + i * dy); ++i) ++n;
    return n;
  }
  std::vector<std::uint8_t> lit_;
  std::array<bool, kH> rowLit_{};
  std::array<bool, kW> colLit_{};
};

void FindLines(const ScreenModel& m, std::vector<HLine>& hs, std::vector<VLine>& vs) {
  const Plane p(m);
  constexpr int w = ScreenModel::kWidth, h = ScreenModel::kHeight;
  // A line's end pixels that belong to two touching lines across it are
  // theirs (a side that starts on an edge lying against another box's edge).
  const std::uint8_t* d = p.Data();
  for (int y = 0; y < h; ++y) {
    if (!p.RowLit(y)) continue;
    const std::uint8_t* row = d + static_cast<std::ptrdiff_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (row[x] == 0) continue;
      int end = x;
      while (end + 1 < w && row[end + 1] != 0) ++end;
      if (p.HLineRun(y, x, end)) {
        int x1 = x, x2 = end;
        while (x2 - x1 >= 2 && p.OnVLine(x1, y) && p.OnVLine(x1 + 1, y)) ++x1;
        while (x2 - x1 >= 2 && p.OnVLine(x2, y) && p.OnVLine(x2 - 1, y)) --x2;
        hs.push_back({y, x1, x2, y / 16 + 1, x1 / 8 + 1, x2 / 8 + 1});
      }
      x = end;
    }
  }
  for (int x = 0; x < w; ++x) {
    if (!p.ColumnLit(x)) continue;
    const std::uint8_t* column = d + x;
    for (int y = 0; y < h; ++y) {
      if (column[static_cast<std::ptrdiff_t>(y) * w] == 0) continue;
      int end = y;
      while (end + 1 < h && column[static_cast<std::ptrdiff_t>(end + 1) * w] != 0) ++end;
      if (end > y && p.VLineRun(x, y, end)) {
        int y1 = y, y2 = end;
        while (y2 - y1 >= 2 && p.OnHLine(x, y1) && p.OnHLine(x, y1 + 1)) ++y1;
        while (y2 - y1 >= 2 && p.OnHLine(x, y2) && p.OnHLine(x, y2 - 1)) --y2;
        vs.push_back({x, y1, y2, x / 8 + 1, y1 / 16 + 1, y2 / 16 + 1});
      }
      y = end;
    }
  }
}

// Cells [c1, c2] of the row hold neither text nor any lit pixel.
bool RowFree(const Flags& text, const Flags& occupied, int row, int c1, int c2) {
  for (int c = c1; c <= c2; ++c) {
    if (text[row - 1][c - 1] || occupied[row - 1][c - 1]) return false;
  }
  return true;
}

Layout LayOutBoxes(const ScreenModel& m, Flags& text) {
  std::vector<HLine> hs;
  std::vector<VLine> vs;
  FindLines(m, hs, vs);

  // A box one text row tall: a side inside one cell row joins two edges in
  // that row. The edges are not drawn; its sides show as brackets.
  Layout lay;
  for (const VLine& v : vs) {
    if (v.r1 != v.r2) continue;
    HLine* top = nullptr;
    HLine* bottom = nullptr;
    for (HLine& l : hs) {
      if (v.x < l.x1 || v.x > l.x2) continue;
      if (l.y == v.y1) top = &l;
      if (l.y == v.y2) bottom = &l;
    }
    if (top == nullptr || bottom == nullptr || top == bottom) continue;
    top->flat = bottom->flat = true;
    const bool left = v.x == top->x1 || v.x == bottom->x1;
    const bool right = v.x == top->x2 || v.x == bottom->x2;
    if (left != right) lay.bracket[v.r1 - 1][v.col - 1] = left ? '[' : ']';
  }

  Flags occupied{};  // cells that hold a line
  for (const HLine& l : hs) {
    for (int c = l.c1; c <= l.c2; ++c) occupied[l.row - 1][c - 1] = true;
  }
  for (const VLine& l : vs) {
    for (int r = l.r1; r <= l.r2; ++r) occupied[r - 1][l.col - 1] = true;
  }

  for (HLine& l : hs) {
    if (l.flat) continue;
    int first = 0, last = -1;
    for (int c = l.c1; c <= l.c2; ++c) {
      if (!text[l.row - 1][c - 1]) continue;
      if (first == 0) first = c;
      last = c;
    }
    if (first == 0) continue;  // no text on it
    // An edge on the top or bottom pixel row of a row of text goes into the
    // row on the other side of that boundary when that row is free there.
    const int to = l.y % 16 == 0 ? l.row - 1 : l.y % 16 == 15 ? l.row + 1 : 0;
    if (to >= 1 && to <= kRows && RowFree(text, occupied, to, l.c1, l.c2)) {
      for (VLine& v : vs) {
        if (v.x < l.x1 || v.x > l.x2) continue;
        if (to < l.row && v.y1 == l.y) v.r1 = to;
        if (to > l.row && v.y2 == l.y) v.r2 = to;
      }
      l.row = to;
      for (int c = l.c1; c <= l.c2; ++c) occupied[to - 1][c - 1] = true;
      continue;
    }
    // Otherwise it stays, around the text (never between its characters),
    // when what shows of it reads as a line with a caption on it; stubs of
    // one or two cells beside the text are not.
    const int left = first - l.c1, right = l.c2 - last;
    if ((left > 0 && left < 3) || (right > 0 && right < 3)) {
      l.drawn = false;
    } else {
      l.gapFirst = first;
      l.gapLast = last;
    }
  }

  for (const HLine& l : hs) {
    if (l.flat || !l.drawn) continue;
    for (int c = l.c1; c <= l.c2; ++c) {
      if (c >= l.gapFirst && c <= l.gapLast) continue;
      int arms = (c > l.c1 ? kW : 0) | (c < l.c2 ? kE : 0);
      if (l.c1 == l.c2) arms = kE | kW;
      lay.arms[l.row - 1][c - 1] |= arms;
    }
  }
  Flags stroke{};  // a vertical line that stays inside one cell row
  for (const VLine& l : vs) {
    if (l.r1 == l.r2) {
      if (lay.bracket[l.r1 - 1][l.col - 1] == 0) stroke[l.r1 - 1][l.col - 1] = true;
      continue;
    }
    for (int r = l.r1; r <= l.r2; ++r) {
      lay.arms[r - 1][l.col - 1] |= (r > l.r1 ? kN : 0) | (r < l.r2 ? kS : 0);
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      if (lay.arms[r][c] == 0 && stroke[r][c]) lay.arms[r][c] = kN | kS;
    }
  }

  // A vertical line never cuts into a line of text: a blank between two
  // characters counts as text, and so does a blank that starts or ends a run
  // of text where the line is already broken by text just above or below it.
  auto isText = [&](int r, int c) {
    return r >= 0 && r < kRows && c >= 0 && c < kCols && text[r][c];
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const int arms = lay.arms[r][c];
        if (text[r][c] || arms == 0 || (arms & (kE | kW)) != 0) continue;
        const bool before = isText(r, c - 1), after = isText(r, c + 1);
        const bool broken =
            ((arms & kN) != 0 && isText(r - 1, c)) || ((arms & kS) != 0 && isText(r + 1, c));
        if ((before && after) || ((before || after) && broken)) {
          text[r][c] = true;
          changed = true;
        }
      }
    }
  }
  return lay;
}

Shown LineCell(int arms, const Cell& cell, Boxes boxes, const AcsMap& acsMap) {
  // Indexed by the arms N=1 E=2 S=4 W=8.
  static constexpr std::array<const char*, 16> kUnicode = {" ", "│", "─", "└", "│", "│", "┌", "├",
                                                           "─", "┘", "─", "┴", "┐", "┤", "┬", "┼"};
  static constexpr std::array<char, 16> kAcs = {' ', 'x', 'q', 'm', 'x', 'x', 'l', 't',
                                                'q', 'j', 'q', 'v', 'k', 'u', 'w', 'n'};
  static constexpr std::array<char, 16> kAscii = {' ', '|', '-', '+', '|', '|', '+', '+',
                                                  '-', '+', '-', '+', '+', '+', '+', '+'};
  const auto i = static_cast<std::size_t>(arms);
  Shown s;
  s.fg = 6;  // boxes are drawn in colour 6
  s.bg = cell.bg;
  const char letter = acsMap[static_cast<std::size_t>(kAcs[i])];
  if (boxes == Boxes::kAcs && letter != 0) {
    s.acs = true;
    s.glyph = std::string(1, letter);
    s.sureWidth = false;
  } else if (boxes == Boxes::kUnicode) {
    // Line drawing is of ambiguous width: the next cell is placed afresh.
    s.glyph = kUnicode[i];
    s.sureWidth = false;
  } else {
    s.glyph = std::string(1, kAscii[i]);
  }
  return s;
}

}  // namespace

Grid Compose(const ScreenModel& m, Boxes boxes, const AcsMap& acsMap, int ambiguousWidth) {
  const bool wide = ambiguousWidth == 2;
  // Line drawing, in either set, is of ambiguous width: drawn two columns
  // wide it would cover the cell beside it. Characters that are one column
  // at every setting keep each line in its cell.
  if (wide) boxes = Boxes::kAscii;
  Flags text = TextCells(m);
  const Layout layout = LayOutBoxes(m, text);
  Grid g;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = m.At(r, c);
      Shown& s = g[r - 1][c - 1];
      if (cell.half == 1 && c < kCols && m.At(r, c + 1).half == 2) {
        const auto cps = sjis::CodePoints(m.Utf8(r, c, 2));
        if (cps.size() == 1) {
          s = Glyph(cps[0], cell, 2, wide);
          g[r - 1][c] = Shown{"", cell.fg, cell.bg, 0, false, true};
        } else {
          // Not a character: each byte shows on its own.
          s = Glyph(cps.empty() ? 0xFFFD : cps[0], cell, 1, wide);
          g[r - 1][c] = Glyph(cps.size() > 1 ? cps[1] : 0xFFFD, m.At(r, c + 1), 1, wide);
        }
        ++c;
        continue;
      }
      if (!text[r - 1][c - 1]) {
        const char bracket = layout.bracket[r - 1][c - 1];
        if (bracket != 0) {
          s = Shown{std::string(1, bracket), 6, cell.bg, 1, false, true};
          continue;
        }
        const int arms = layout.arms[r - 1][c - 1];
        if (arms != 0) {
          s = LineCell(arms, cell, boxes, acsMap);
          continue;
        }
      }
      if (cell.half == 0 && cell.byte >= 0x20 && cell.byte < 0x7F) {
        s = Glyph(cell.byte, cell, 1, wide);  // ASCII shows as itself (0x5C too)
        continue;
      }
      const auto cps = sjis::CodePoints(m.Utf8(r, c, 1));
      s = Glyph(cps.empty() ? 0xFFFD : cps[0], cell, 1, wide);
    }
  }
  return g;
}

std::string RowText(const Grid& grid, int row) {
  std::string s;
  for (const Shown& cell : grid[static_cast<std::size_t>(row - 1)]) {
    if (cell.width != 0) s += cell.glyph;
  }
  return s;
}

}  // namespace plat::terminal
