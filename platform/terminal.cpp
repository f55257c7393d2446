#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/sjis.h"

// Output is written with absolute cursor positioning from our own record of
// what the terminal shows; ncurses provides the terminal modes, the terminfo
// strings and the key decoding. ncurses' own screen optimiser is not used for
// the cells because it cannot know how wide the terminal draws a character of
// ambiguous width (U+2460 "①", Greek, box drawing...), and trusting wcwidth()
// there lets the rest of the row drift by a column.

namespace plat::terminal {

namespace {

constexpr int kRows = ScreenModel::kRows;
constexpr int kCols = ScreenModel::kCols;

// What one terminal cell shows. A two-column character sits in its first
// column; the second column holds width 0.
struct Shown {
  std::string glyph;  // UTF-8, or one VT100 line-drawing letter when acs
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  std::uint8_t width = 1;  // 1, 2, or 0 for the second column of a wide one
  bool acs = false;
  bool sureWidth = true;  // every terminal draws it `width` columns wide
  bool operator==(const Shown&) const = default;
};

using Grid = std::array<std::array<Shown, kCols>, kRows>;

// How box edges are drawn (setting DOSPLAT_BOXES).
enum class Boxes { kUnicode, kAcs, kAscii };

struct Term {
  bool started = false;  // curses set up once
  bool active = false;   // in full-screen mode now
  bool colours = false;
  int colourCount = 8;
  Boxes boxes = Boxes::kUnicode;
  std::array<char, 128> acsMap{};
  Grid shown;               // (no braces: clang 14 crashes on the aggregate initializer)
  bool shownValid = false;  // shown reflects the terminal
  std::uint64_t generation = ~0ULL;
  bool tooSmallShown = false;
  bool cursorVisible = true;
};

Term& T() {
  static Term t;
  return t;
}

// Set when the program is continued after a stop (Ctrl-Z): ncurses clears
// the terminal then, so everything is sent again.
volatile sig_atomic_t continued = 0;

extern "C" void OnContinue(int) { continued = 1; }

// Model colours 0-7 are black, blue, red, magenta, green, cyan, yellow,
// white; curses numbers these 0, 4, 1, 5, 2, 6, 3, 7.
constexpr std::array<int, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE, COLOR_RED,    COLOR_MAGENTA,
                                              COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};

std::string out;  // pending output

int Collect(int c) {
  out += static_cast<char>(c);
  return c;
}

void Emit(const char* capability) {
  if (capability != nullptr && capability != reinterpret_cast<const char*>(-1)) {
    tputs(capability, 1, Collect);
  }
}

void Flush() {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.clear();
}

void MoveTo(int row, int col) { Emit(tparm(cursor_address, row - 1, col - 1)); }

void SetAttributes(int fg, int bg) {
  Emit(exit_attribute_mode);
  Term& t = T();
  if (t.colours) {
    auto colour = [&](int c) {
      // Bright variants where the terminal has them, as the PC's digital colours are.
      const int base = kCursesColour[static_cast<std::size_t>(c & 7)];
      return (c != 0 && t.colourCount >= 16) ? base + 8 : base;
    };
    Emit(tparm(set_a_foreground, colour(fg)));
    Emit(tparm(set_a_background, colour(bg)));
  } else if (bg != 0) {
    Emit(enter_reverse_mode);
  }
}

std::string CodePointUtf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The code points of a UTF-8 text.
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> cps;
  std::mbstate_t st{};
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, p, left, &st);
    if (n == 0 || n > left) {
      cps.push_back(0xFFFD);
      ++p;
      --left;
      st = {};
      continue;
    }
    cps.push_back(static_cast<char32_t>(wc));
    p += n;
    left -= n;
  }
  return cps;
}

Shown Glyph(char32_t cp, const Cell& cell, int span) {
  Shown s;
  s.fg = cell.fg;
  s.bg = cell.bg;
  s.width = static_cast<std::uint8_t>(span);
  if (cp < 0x20 || cp == 0x7F) cp = 0xFFFD;
  s.glyph = CodePointUtf8(cp);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  if (span == 2) {
    // Wide characters are two columns everywhere; others of a double-byte
    // code (ambiguous width) may be drawn one or two columns wide.
    s.sureWidth = w == 2;
  } else {
    s.sureWidth = cp < 0x7F || (cp >= 0xFF61 && cp <= 0xFF9F);
  }
  return s;
}

// The box edges that pass through the cell, as N, E, S, W bits.
int Arms(const ScreenModel& m, int row, int col) {
  const int x0 = 8 * (col - 1), y0 = 16 * (row - 1);
  auto lit = [&](int x, int y) { return m.Pixel(x, y) >= 0; };
  int arms = 0;
  bool any = false;
  for (int x = x0; x < x0 + 8; ++x) {
    if (lit(x, y0) && lit(x, y0 - 1)) arms |= 1;
    if (lit(x, y0 + 15) && lit(x, y0 + 16)) arms |= 4;
  }
  for (int y = y0; y < y0 + 16; ++y) {
    if (lit(x0 + 7, y) && lit(x0 + 8, y)) arms |= 2;
    if (lit(x0, y) && lit(x0 - 1, y)) arms |= 8;
    for (int x = x0; x < x0 + 8 && !any; ++x) any = lit(x, y);
  }
  if (arms == 0 && any) {
    // A line that stays inside the cell: tell its direction by its pixels.
    int wide = 0, tall = 0;
    for (int y = y0; y < y0 + 16; ++y) {
      for (int x = x0; x < x0 + 8; ++x) {
        if (!lit(x, y)) continue;
        if (lit(x + 1, y)) ++wide;
        if (lit(x, y + 1)) ++tall;
      }
    }
    arms = wide >= tall ? 2 | 8 : 1 | 4;
  }
  return arms;
}

Shown LineCell(int arms, const Cell& cell, int colour) {
  // Indexed by the arms N=1 E=2 S=4 W=8.
  static constexpr std::array<const char*, 16> kUnicode = {" ", "│", "─", "└", "│", "│", "┌", "├",
                                                           "─", "┘", "─", "┴", "┐", "┤", "┬", "┼"};
  static constexpr std::array<char, 16> kAcs = {' ', 'x', 'q', 'm', 'x', 'x', 'l', 't',
                                                'q', 'j', 'q', 'v', 'k', 'u', 'w', 'n'};
  static constexpr std::array<char, 16> kAscii = {' ', '|', '-', '+', '|', '|', '+', '+',
                                                  '-', '+', '-', '+', '+', '+', '+', '+'};
  const auto i = static_cast<std::size_t>(arms);
  Shown s;
  s.fg = static_cast<std::uint8_t>(colour);
  s.bg = cell.bg;
  Term& t = T();
  if (t.boxes == Boxes::kAcs && t.acsMap[static_cast<std::size_t>(kAcs[i])] != 0) {
    s.acs = true;
    s.glyph = std::string(1, t.acsMap[static_cast<std::size_t>(kAcs[i])]);
    s.sureWidth = false;
  } else if (t.boxes == Boxes::kUnicode) {
    // Line drawing is of ambiguous width: the next cell is placed afresh.
    s.glyph = kUnicode[i];
    s.sureWidth = false;
  } else {
    s.glyph = std::string(1, kAscii[i]);
  }
  return s;
}

Grid Compose(const ScreenModel& m) {
  Grid g;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = m.At(r, c);
      Shown& s = g[r - 1][c - 1];
      if (cell.half == 1 && c < kCols && m.At(r, c + 1).half == 2) {
        const auto cps = CodePoints(m.Utf8(r, c, 2));
        if (cps.size() == 1) {
          s = Glyph(cps[0], cell, 2);
          g[r - 1][c] = Shown{"", cell.fg, cell.bg, 0, false, true};
        } else {
          // Not a character: each byte shows on its own.
          s = Glyph(cps.empty() ? 0xFFFD : cps[0], cell, 1);
          g[r - 1][c] = Glyph(cps.size() > 1 ? cps[1] : 0xFFFD, m.At(r, c + 1), 1);
        }
        ++c;
        continue;
      }
      if (cell.half == 0 && cell.byte == ' ') {
        const int arms = Arms(m, r, c);
        if (arms != 0) {
          s = LineCell(arms, cell, 6);  // boxes are drawn in colour 6
          continue;
        }
      }
      const auto cps = CodePoints(m.Utf8(r, c, 1));
      s = Glyph(cps.empty() ? 0xFFFD : cps[0], cell, 1);
    }
  }
  return g;
}

void Paint(const Grid& want) {
  Term& t = T();
  int curRow = -1, curCol = -1;  // where the terminal's cursor is, when sure
  int attrFg = -1, attrBg = -1;
  bool inAcs = false;
  for (int r = 0; r < kRows; ++r) {
    std::array<bool, kCols> dirty{};
    for (int c = 0; c < kCols; ++c) {
      dirty[c] = !t.shownValid || !(want[r][c] == t.shown[r][c]);
    }
    // Writing into either half of a wide character destroys it on the
    // terminal, so both halves go together, old and new.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < kCols; ++c) {
        if (!dirty[c]) continue;
        if (c + 1 < kCols && (want[r][c].width == 2 || t.shown[r][c].width == 2)) {
          dirty[c + 1] = true;
        }
        if (c > 0 && (want[r][c].width == 0 || t.shown[r][c].width == 0)) dirty[c - 1] = true;
      }
    }
    for (int c = 0; c < kCols; ++c) {
      if (!dirty[c]) continue;
      const Shown& s = want[r][c];
      if (s.width == 0) continue;  // painted with its first half
      if (s.fg != attrFg || s.bg != attrBg) {
        if (inAcs) Emit(exit_alt_charset_mode);
        inAcs = false;
        SetAttributes(s.fg, s.bg);
        attrFg = s.fg;
        attrBg = s.bg;
      }
      if (s.acs != inAcs) {
        Emit(s.acs ? enter_alt_charset_mode : exit_alt_charset_mode);
        inAcs = s.acs;
      }
      if (s.width == 2 && !s.sureWidth) {
        // Blank both columns first, so a terminal that draws the character
        // one column wide still shows the second column empty.
        MoveTo(r + 1, c + 1);
        out += "  ";
        curRow = -1;
      }
      if (curRow != r || curCol != c) MoveTo(r + 1, c + 1);
      out += s.glyph;
      if (s.sureWidth && c + s.width < kCols) {
        curRow = r;
        curCol = c + s.width;
      } else {
        curRow = -1;
      }
    }
  }
  if (inAcs) Emit(exit_alt_charset_mode);
  t.shown = want;
  t.shownValid = true;
}

void PlaceCursor(const ScreenModel& m) {
  Term& t = T();
  Emit(exit_attribute_mode);
  if (m.CursorVisible()) MoveTo(m.CursorRow(), m.CursorColumn());
  Flush();
  if (m.CursorVisible() != t.cursorVisible) {
    curs_set(m.CursorVisible() ? 1 : 0);
    t.cursorVisible = m.CursorVisible();
  }
}

bool TooSmall() { return LINES < kRows || COLS < kCols; }

void ShowTooSmall() {
  Term& t = T();
  if (t.tooSmallShown) return;
  Emit(exit_attribute_mode);
  Emit(clear_screen);
  out += "The screen needs 80 columns, 25 rows.\r\n";
  out += "This terminal has " + std::to_string(COLS) + " columns, " + std::to_string(LINES) +
         " rows.\r\nPlease enlarge it to go on.";
  Flush();
  t.tooSmallShown = true;
  t.shownValid = false;
}

void AfterResize() {
  Term& t = T();
  // Let ncurses settle its own idea of the screen, then repaint everything.
  erase();
  refresh();
  t.shownValid = false;
  t.tooSmallShown = false;
  t.generation = ~0ULL;
}

std::optional<std::string> Translate(int kind, wint_t ch) {
  if (kind == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP:
        return key::kUp;
      case KEY_DOWN:
        return key::kDown;
      case KEY_LEFT:
        return key::kLeft;
      case KEY_RIGHT:
        return key::kRight;
      case KEY_HOME:
        return key::Extended(71);
      case KEY_END:
        return key::Extended(79);
      case KEY_PPAGE:
        return key::Extended(73);
      case KEY_NPAGE:
        return key::Extended(81);
      case KEY_IC:
        return key::Extended(82);
      case KEY_DC:
        return key::Extended(83);
      case KEY_ENTER:
        return key::kEnter;
      case KEY_BACKSPACE:
        return std::string("\b");
      default:
        break;
    }
    for (int n = 1; n <= 12; ++n) {
      if (ch == static_cast<wint_t>(KEY_F(n))) {
        return key::Extended(static_cast<std::uint8_t>(n <= 10 ? 58 + n : 122 + n));
      }
    }
    return std::nullopt;
  }
  switch (ch) {
    case 0x10:
      return key::kF1;  // Ctrl-P: F1 for terminals that keep F1
    case 0x0E:
      return key::kF10;  // Ctrl-N: F10 for terminals that keep F10
    case '\r':
    case '\n':
      return key::kEnter;
    case 0x7F:
      return std::string("\b");
    default:
      break;
  }
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  const std::string sjisKey = sjis::FromUtf8(CodePointUtf8(static_cast<char32_t>(ch)));
  if (sjisKey.empty()) return std::nullopt;
  return sjisKey;
}

}  // namespace

void Enter() {
  Term& t = T();
  if (t.active) return;
  if (!t.started) {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
      std::fprintf(stderr,
                   "This program shows Japanese text and needs a UTF-8 terminal, but the "
                   "locale's character set is %s.\nSet LANG (for example LANG=C.UTF-8) and "
                   "start it again.\n",
                   nl_langinfo(CODESET));
      std::exit(1);
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
      // Without a terminal no key can ever come: say so rather than wait for ever.
      std::fprintf(stderr,
                   "This program needs a terminal for its screen and keyboard; for a run "
                   "without one, give the keys in DOSPLAT_KEYS.\n");
      std::exit(1);
    }
    if (newterm(nullptr, stdout, stdin) == nullptr) {
      std::fprintf(stderr, "The terminal (TERM=%s) cannot be used for the full screen.\n",
                   std::getenv("TERM") ? std::getenv("TERM") : "");
      std::exit(1);
    }
    t.started = true;
    struct sigaction sa {};
    sa.sa_handler = OnContinue;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, nullptr);
    set_escdelay(25);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    if (has_colors() && start_color() == OK) {
      t.colours = true;
      t.colourCount = COLORS;
    }
    const std::string boxes = std::getenv("DOSPLAT_BOXES") ? std::getenv("DOSPLAT_BOXES") : "";
    if (boxes == "ascii") t.boxes = Boxes::kAscii;
    if (boxes == "acs") {
      // The terminal's VT100 line-drawing set, where it has one.
      const char* acsc = tigetstr(const_cast<char*>("acsc"));
      t.boxes = Boxes::kAscii;
      if (acsc != nullptr && acsc != reinterpret_cast<const char*>(-1) &&
          enter_alt_charset_mode != nullptr) {
        for (std::size_t i = 0; acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2) {
          const auto from = static_cast<unsigned char>(acsc[i]);
          if (from < t.acsMap.size()) t.acsMap[from] = acsc[i + 1];
        }
        t.boxes = Boxes::kAcs;
      }
    }
  }
  // The first refresh clears the screen and sends the keypad and
  // full-screen strings; later ones come back from Leave.
  clearok(curscr, TRUE);
  refresh();
  t.active = true;
  t.shownValid = false;
  t.tooSmallShown = false;
  t.generation = ~0ULL;
  t.cursorVisible = true;
}

void Show(const ScreenModel& screen) {
  Term& t = T();
  if (!t.active) return;
  if (TooSmall()) {
    ShowTooSmall();
    return;
  }
  if (continued != 0) {
    continued = 0;
    t.shownValid = false;
  }
  if (t.shownValid && t.generation == screen.Generation()) return;
  Paint(Compose(screen));
  t.generation = screen.Generation();
  PlaceCursor(screen);
}

std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs) {
  Term& t = T();
  if (!t.active) return std::nullopt;
  timeout(timeoutMs);
  wint_t ch = 0;
  const int kind = get_wch(&ch);
  if (kind == ERR) return std::nullopt;
  if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
    AfterResize();
    Show(screen);
    return std::nullopt;
  }
  if (TooSmall()) return std::nullopt;  // keys typed at a screen nobody can see
  return Translate(kind, ch);
}

void Leave() {
  Term& t = T();
  if (!t.active) return;
  t.active = false;
  out.clear();
  Emit(exit_attribute_mode);
  Flush();
  curs_set(1);
  endwin();
  // endwin leaves these as they were at start; say them plainly again.
  Emit(keypad_local);
  Emit(cursor_normal);
  Flush();
}

bool Active() { return T().active; }

}  // namespace plat::terminal
