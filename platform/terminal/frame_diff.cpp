#include "platform/terminal/frame_diff.h"

#include <array>
#include <string>

namespace plat::terminal {

namespace {

constexpr int kRows = ScreenModel::kRows;
constexpr int kCols = ScreenModel::kCols;

bool SameRow(const Grid& a, int ra, const Grid& b, int rb) {
  return a[static_cast<std::size_t>(ra)] == b[static_cast<std::size_t>(rb)];
}

// The longest band of rows (from 0) whose wanted rows are the shown ones
// moved by `by` rows (-1: up, +1: down), and rows that differ now: first and
// last row of the band's wanted rows that come from shown rows.
struct Band {
  int first = 0, last = -1;
  int Length() const { return last - first + 1; }
};

Band LongestShift(const Grid& shown, const Grid& want, int by) {
  Band best, run;
  for (int r = 0; r < kRows; ++r) {
    const int from = r - by;
    const bool moved =
        from >= 0 && from < kRows && SameRow(want, r, shown, from) && !SameRow(want, r, shown, r);
    if (moved) {
      if (run.Length() <= 0) run.first = r;
      run.last = r;
      if (run.Length() > best.Length()) best = run;
    } else {
      run = Band{};
    }
  }
  return best;
}

// Cells of `want` that differ from `shown`.
int Differing(const Grid& shown, const Grid& want) {
  int n = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) n += want[r][c] == shown[r][c] ? 0 : 1;
  }
  return n;
}

// Scrolls a band of the terminal by one row when that leaves fewer cells to
// write, and makes `shown` what the terminal then shows: the row that comes
// in is not known, and is written in full afterwards.
bool Scroll(Grid& shown, std::array<bool, kRows>& unknownRow, const Grid& want,
            const Strings& strings, std::string& out) {
  if (!strings.setRegion) return false;
  const Band up = LongestShift(shown, want, -1);
  const Band down = LongestShift(shown, want, +1);
  const bool goUp = up.Length() >= down.Length();
  const Band band = goUp ? up : down;
  if (band.Length() < 3) return false;
  if (goUp && strings.scrollUp.empty()) return false;
  if (!goUp && strings.scrollDown.empty()) return false;
  // Up: rows first..last take the shown rows first+1..last+1, last+1 comes in.
  // Down: rows first..last take first-1..last-1, first-1 comes in.
  const int top = goUp ? band.first : band.first - 1;
  const int bottom = goUp ? band.last + 1 : band.last;
  Grid scrolled = shown;
  if (goUp) {
    for (int r = top; r < bottom; ++r) scrolled[r] = scrolled[r + 1];
  } else {
    for (int r = bottom; r > top; --r) scrolled[r] = scrolled[r - 1];
  }
  const int incoming = goUp ? bottom : top;
  if (Differing(scrolled, want) + kCols >= Differing(shown, want)) return false;
  out += strings.resetAttributes;
  out += strings.setRegion(top + 1, bottom + 1);
  out += strings.moveTo(goUp ? bottom + 1 : top + 1, 1);
  out += goUp ? strings.scrollUp : strings.scrollDown;
  out += strings.setRegion(1, kRows);
  shown = scrolled;
  unknownRow[incoming] = true;
  return true;
}

}  // namespace

void Diff(Grid& shown, bool shownValid, const Grid& want, const Strings& strings,
          std::string& out) {
  std::array<bool, kRows> unknownRow{};
  unknownRow.fill(!shownValid);
  if (shownValid) Scroll(shown, unknownRow, want, strings, out);
  int curRow = -1, curCol = -1;  // where the terminal's cursor is, when sure
  int attrFg = -1, attrBg = -1;
  bool inAcs = false;
  for (int r = 0; r < kRows; ++r) {
    std::array<bool, kCols> dirty{};
    for (int c = 0; c < kCols; ++c) {
      dirty[c] = unknownRow[r] || !(want[r][c] == shown[r][c]);
    }
    // Writing into either half of a wide character destroys it on the
    // terminal, so both halves go together, old and new.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < kCols; ++c) {
        if (!dirty[c]) continue;
        if (c + 1 < kCols && (want[r][c].width == 2 || shown[r][c].width == 2)) {
          dirty[c + 1] = true;
        }
        if (c > 0 && (want[r][c].width == 0 || shown[r][c].width == 0)) dirty[c - 1] = true;
      }
    }
    for (int c = 0; c < kCols; ++c) {
      if (!dirty[c]) continue;
      const Shown& s = want[r][c];
      if (s.width == 0) continue;  // painted with its first half
      if (s.fg != attrFg || s.bg != attrBg) {
        if (inAcs) out += strings.exitAcs;
        inAcs = false;
        out += strings.colours(s.fg, s.bg);
        attrFg = s.fg;
        attrBg = s.bg;
      }
      if (s.acs != inAcs) {
        out += s.acs ? strings.enterAcs : strings.exitAcs;
        inAcs = s.acs;
      }
      if (s.width == 2 && !s.sureWidth) {
        // Blank both columns first, so a terminal that draws the character
        // one column wide still shows the second column empty.
        out += strings.moveTo(r + 1, c + 1);
        out += "  ";
        curRow = -1;
      }
      if (curRow != r || curCol != c) out += strings.moveTo(r + 1, c + 1);
      out += s.glyph;
      if (s.sureWidth && c + s.width < kCols) {
        curRow = r;
        curCol = c + s.width;
      } else {
        curRow = -1;
      }
    }
  }
  if (inAcs) out += strings.exitAcs;
  shown = want;
}

}  // namespace plat::terminal
