#include "platform/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/keys.h"
#include "platform/console/palette.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/key_decoder.h"
#include "platform/text/words.h"

// Output is written with absolute cursor positioning from our own record of
// what the terminal shows (frame_diff.h); terminfo gives the terminal's strings.
// No curses screen is set up: its optimiser cannot know how wide the terminal
// draws a character of ambiguous width (U+2460 "①", Greek, box drawing...),
// and trusting wcwidth() there lets the rest of the row drift by a column.
// The keys are read here with poll() and decoded by key_decoder.h; a signal
// handler only notes the signal (and writes a byte to a pipe the wait
// watches), or puts the terminal back with prepared bytes.

namespace plat::terminal {

namespace {

constexpr int kRows = ScreenModel::kRows;
constexpr int kCols = ScreenModel::kCols;
// A lone ESC is a key once this long has passed without the rest of a sequence.
constexpr int kEscDelayMs = 25;
// How long the terminal is given to answer a query at start-up (over ssh, a
// round trip); one that does not answer in time is taken as not able to.
constexpr int kAnswerMs = 300;
// How long a terminal asked to make itself 80x25 is given to do it.
constexpr int kResizeMs = 1000;

struct Term {
  bool started = false;  // terminfo read, handlers installed
  bool active = false;   // in full-screen mode now
  bool colours = false;
  int colourCount = 8;
  Boxes boxes = Boxes::kUnicode;
  AcsMap acsMap{};
  int ambiguousWidth = 1;  // columns the terminal gives a character of ambiguous width
  bool probed = false;     // the terminal has been asked its size and width
  Strings strings;
  KeyDecoder keys;
  Grid shown;               // (no braces: clang 14 crashes on the aggregate initializer)
  bool shownValid = false;  // shown reflects the terminal
  std::uint64_t generation = ~0ULL;
  bool tooSmallShown = false;
  bool cursorVisible = true;
  int height = kRows, width = kCols;  // the terminal's size
  std::string enterBytes;             // full-screen mode on
};

Term& T() {
  static Term t;
  return t;
}

// What the signal handlers see: all set before a handler can run.
struct SignalView {
  termios saved{};                // the modes the terminal had before Enter
  termios program{};              // the modes while the screen is shown
  std::array<char, 256> leave{};  // the bytes that put the terminal back
  std::size_t leaveLength = 0;
  int wakeRead = -1, wakeWrite = -1;  // the pipe a handler wakes the wait with
};
SignalView view;
volatile sig_atomic_t inFullScreen = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

void WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: the prepared bytes and the saved modes.
void RestoreNow() {
  if (inFullScreen == 0) return;
  inFullScreen = 0;
  WriteAll(STDOUT_FILENO, view.leave.data(), view.leaveLength);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &view.saved);
}

void Wake() {
  const int saved = errno;
  if (view.wakeWrite >= 0) {
    const char c = 1;
    (void)!write(view.wakeWrite, &c, 1);
  }
  errno = saved;
}

extern "C" void OnResize(int) {
  resized = 1;
  Wake();
}

extern "C" void OnContinue(int) {
  continued = 1;
  Wake();
}

// Ctrl-Z: the terminal is put back, the program stops as it would without
// this handler, and once continued the wait is woken to draw the screen again.
extern "C" void OnStop(int) {
  const int saved = errno;
  const bool wasFullScreen = inFullScreen != 0;
  RestoreNow();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (wasFullScreen) continued = 1;
  Wake();
  errno = saved;
}

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// A screen colour as curses numbers it (red 1, green 2, blue 4), from the
// screen's own palette.
int CursesColour(int colour) {
  const Rgb rgb = PaletteRgb(colour);
  return (rgb.r != 0 ? COLOR_RED : 0) | (rgb.g != 0 ? COLOR_GREEN : 0) |
         (rgb.b != 0 ? COLOR_BLUE : 0);
}

// terminfo gives (char*)-1 for a capability the terminal has cancelled.
bool Has(const char* capability) {
  return capability != nullptr &&
         capability != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
}

std::string collected;

int Collect(int c) {
  collected += static_cast<char>(c);
  return c;
}

// A terminfo string as the bytes to send ("" when the terminal has none).
std::string Cap(const char* capability) {
  collected.clear();
  if (Has(capability)) tputs(capability, 1, Collect);
  return std::move(collected);
}

std::string out;  // pending output

void Flush() {
  WriteAll(STDOUT_FILENO, out.data(), out.size());
  out.clear();
}

Strings TerminfoStrings(const Term& t) {
  Strings s;
  s.moveTo = [](int row, int column) { return Cap(tparm(cursor_address, row - 1, column - 1)); };
  s.resetAttributes = Cap(exit_attribute_mode);
  const bool colours = t.colours;
  const int count = t.colourCount;
  const std::string reset = s.resetAttributes, reverse = Cap(enter_reverse_mode);
  s.colours = [colours, count, reset, reverse](int fg, int bg) {
    if (!colours) return bg != 0 ? reset + reverse : reset;
    auto colour = [&](int c) {
      // Bright variants where the terminal has them, as the PC's digital colours are.
      const int base = CursesColour(c);
      return (c != 0 && count >= 16) ? base + 8 : base;
    };
    return reset + Cap(tparm(set_a_foreground, colour(fg))) +
           Cap(tparm(set_a_background, colour(bg)));
  };
  s.enterAcs = Cap(enter_alt_charset_mode);
  s.exitAcs = Cap(exit_alt_charset_mode);
  if (Has(change_scroll_region) && Has(scroll_forward) && Has(scroll_reverse)) {
    s.setRegion = [](int top, int bottom) {
      return Cap(tparm(change_scroll_region, top - 1, bottom - 1));
    };
    s.scrollUp = Cap(scroll_forward);
    s.scrollDown = Cap(scroll_reverse);
  }
  return s;
}

// The terminal's own strings for the keys, from terminfo.
std::vector<std::pair<std::string, std::string>> TerminfoKeys() {
  std::vector<std::pair<std::string, std::string>> keys;
  auto add = [&](const char* sent, const std::string& key) {
    if (Has(sent)) keys.emplace_back(sent, key);
  };
  add(key_up, key::kUp);
  add(key_down, key::kDown);
  add(key_left, key::kLeft);
  add(key_right, key::kRight);
  add(key_home, key::kHome);
  add(key_end, key::kEnd);
  add(key_ppage, key::kPageUp);
  add(key_npage, key::kPageDown);
  add(key_ic, key::kInsert);
  add(key_dc, key::kDelete);
  add(key_enter, key::kEnter);
  const std::array<const char*, 12> functions = {key_f1, key_f2, key_f3, key_f4,  key_f5,  key_f6,
                                                 key_f7, key_f8, key_f9, key_f10, key_f11, key_f12};
  for (std::size_t n = 0; n < functions.size(); ++n) {
    add(functions[n], key::Function(static_cast<int>(n) + 1));
  }
  return keys;
}

void ReadSize(Term& t) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    t.height = ws.ws_row;
    t.width = ws.ws_col;
  } else {
    t.height = std::max<int>(lines, 0);
    t.width = std::max<int>(columns, 0);
  }
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void StartOnce(Term& t) {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::fputs(words::Say("This program shows Japanese text and needs a UTF-8 terminal, but the "
                          "locale's character set is %s.\nSet LANG (for example LANG=C.UTF-8) "
                          "and start it again.\n",
                          {nl_langinfo(CODESET)})
                   .c_str(),
               stderr);
    std::exit(1);
  }
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    // Without a terminal no key can ever come: say so rather than wait for ever.
    std::fputs(words::Tr("This program needs a terminal for its screen and keyboard; for a run "
                         "without one, give the keys in DOSPLAT_KEYS.\n"),
               stderr);
    std::exit(1);
  }
  int failure = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &failure) != OK || !Has(cursor_address)) {
    const std::string term = std::getenv("TERM") ? std::getenv("TERM") : "";
    std::fprintf(stderr, "%s\n", MissingDescriptionMessage(term, failure == 1).c_str());
    std::exit(1);
  }
  t.started = true;
  t.colours = Has(set_a_foreground) && Has(set_a_background) && max_colors >= 8;
  t.colourCount = std::max<int>(max_colors, 0);
  const std::string boxes = std::getenv("DOSPLAT_BOXES") ? std::getenv("DOSPLAT_BOXES") : "";
  if (boxes == "ascii") t.boxes = Boxes::kAscii;
  if (boxes == "acs") {
    // The terminal's VT100 line-drawing set, where it has one.
    const char* acsc = acs_chars;
    t.boxes = Boxes::kAscii;
    if (Has(acsc) && Has(enter_alt_charset_mode)) {
      for (std::size_t i = 0; acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2) {
        const auto from = static_cast<unsigned char>(acsc[i]);
        if (from < t.acsMap.size()) t.acsMap[from] = acsc[i + 1];
      }
      t.boxes = Boxes::kAcs;
    }
  }
  t.strings = TerminfoStrings(t);
  t.keys = KeyDecoder(TerminfoKeys(), kEscDelayMs);
  t.enterBytes = Cap(enter_ca_mode) + Cap(keypad_xmit) + Cap(exit_attribute_mode) +
                 Cap(cursor_normal) + Cap(clear_screen);
  // Out of full-screen mode: attributes off, keypad off, cursor shown, the
  // normal screen.
  const std::string leave = Cap(exit_attribute_mode) + Cap(exit_alt_charset_mode) +
                            Cap(keypad_local) + Cap(cursor_normal) + Cap(exit_ca_mode);
  view.leaveLength = std::min(leave.size(), view.leave.size());
  std::memcpy(view.leave.data(), leave.data(), view.leaveLength);

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    view.wakeRead = wake[0];
    view.wakeWrite = wake[1];
  }
  Install(SIGWINCH, OnResize);
  Install(SIGCONT, OnContinue);
  Install(SIGTSTP, OnStop);
}

// The setting DOSPLAT_AMBIGUOUS_WIDTH: 1 or 2 columns for a character of
// ambiguous width; none (unset, "auto", anything else): ask the terminal.
std::optional<int> AmbiguousWidthSetting() {
  const char* value = std::getenv("DOSPLAT_AMBIGUOUS_WIDTH");
  const std::string_view v = value != nullptr ? value : "";
  if (v == "1" || v == "single") return 1;
  if (v == "2" || v == "double") return 2;
  return std::nullopt;
}

// Reads what the terminal sends until `done` finds what it waits for in the
// bytes read, or `ms` have passed (`done` may also see a resize noted by the
// handler). The bytes it leaves are keys typed meanwhile: they are kept for
// the key reads.
void AwaitAnswer(Term& t, int ms, const std::function<bool(std::string&)>& done) {
  std::string bytes;
  const std::int64_t end = NowMs() + ms;
  for (std::int64_t now = NowMs(); !done(bytes) && now < end; now = NowMs()) {
    std::array<pollfd, 2> fds = {{{STDIN_FILENO, POLLIN, 0}, {view.wakeRead, POLLIN, 0}}};
    const int n = poll(fds.data(), view.wakeRead >= 0 ? 2 : 1, static_cast<int>(end - now));
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      break;
    }
    if (n > 0 && view.wakeRead >= 0 && (fds[1].revents & POLLIN) != 0) {
      // A handler's wake-up: what it noted stays for TakeSignals.
      char drain[64];
      while (read(view.wakeRead, drain, sizeof drain) > 0) {
      }
    }
  }
  if (!bytes.empty()) t.keys.Feed(bytes, NowMs());
}

// A terminal smaller than 80x25 is asked to make itself that size (xterm's
// window manipulation, which others ignore); the size is then read again.
void AskForSize(Term& t) {
  if (!(t.height < kRows || t.width < kCols)) return;
  const std::string ask = "\x1b[8;" + std::to_string(std::max(t.height, kRows)) + ";" +
                          std::to_string(std::max(t.width, kCols)) + "t";
  WriteAll(STDOUT_FILENO, ask.data(), ask.size());
  AwaitAnswer(t, kResizeMs, [&t](std::string&) {
    ReadSize(t);
    return t.height >= kRows && t.width >= kCols;
  });
}

// How wide the terminal draws a character of ambiguous width: one line
// character written at the top left, and the cursor position asked for.
// A terminal that does not answer is taken to draw it one column wide.
void AskAmbiguousWidth(Term& t) {
  if (const auto setting = AmbiguousWidthSetting()) {
    t.ambiguousWidth = *setting;
    return;
  }
  const std::string ask = Cap(tparm(cursor_address, 0, 0)) + "\xe2\x94\x80\x1b[6n";
  WriteAll(STDOUT_FILENO, ask.data(), ask.size());
  std::optional<CursorReport> report;
  AwaitAnswer(t, kAnswerMs, [&report](std::string& bytes) {
    if (!report) report = TakeCursorReport(bytes);
    return report.has_value();
  });
  t.ambiguousWidth = report && report->row == 1 && report->column == 3 ? 2 : 1;
  const std::string clear = Cap(clear_screen);
  WriteAll(STDOUT_FILENO, clear.data(), clear.size());
}

void ProgramModes() {
  tcsetattr(STDIN_FILENO, TCSADRAIN, &view.program);
  inFullScreen = 1;
}

// Everything is sent again at the next Show.
void Invalidate(Term& t) {
  t.shownValid = false;
  t.tooSmallShown = false;
  t.generation = ~0ULL;
}

// What the handlers noted since the last look. True when the screen must
// be drawn again (a resize, or a continue after a stop).
bool TakeSignals(Term& t) {
  if (view.wakeRead >= 0) {
    char drain[64];
    while (read(view.wakeRead, drain, sizeof drain) > 0) {
    }
  }
  bool redraw = false;
  if (resized != 0) {
    resized = 0;
    ReadSize(t);
    redraw = true;
  }
  if (continued != 0) {
    continued = 0;
    if (t.active) {
      ProgramModes();
      WriteAll(STDOUT_FILENO, t.enterBytes.data(), t.enterBytes.size());
      t.cursorVisible = true;
    }
    redraw = true;
  }
  if (redraw) Invalidate(t);
  return redraw;
}

void PlaceCursor(const ScreenModel& m) {
  Term& t = T();
  out += t.strings.resetAttributes;
  if (m.CursorVisible()) out += t.strings.moveTo(m.CursorRow(), m.CursorColumn());
  if (m.CursorVisible() != t.cursorVisible) {
    out += Cap(m.CursorVisible() ? cursor_normal : cursor_invisible);
    t.cursorVisible = m.CursorVisible();
  }
  Flush();
}

bool TooSmall() { return T().height < kRows || T().width < kCols; }

void ShowTooSmall() {
  Term& t = T();
  if (t.tooSmallShown) return;
  out += t.strings.resetAttributes;
  out += Cap(clear_screen);
  out += TooSmallMessage(t.width, t.height);
  Flush();
  t.tooSmallShown = true;
  t.shownValid = false;
}

}  // namespace

void Enter() {
  Term& t = T();
  if (t.active) return;
  if (!t.started) StartOnce(t);
  tcgetattr(STDIN_FILENO, &view.saved);
  view.program = view.saved;
  // Keys one at a time and not echoed; Ctrl-C and Ctrl-Z still signal.
  view.program.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  view.program.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  view.program.c_cc[VMIN] = 1;
  view.program.c_cc[VTIME] = 0;
  ProgramModes();
  WriteAll(STDOUT_FILENO, t.enterBytes.data(), t.enterBytes.size());
  t.active = true;
  t.cursorVisible = true;
  ReadSize(t);
  if (!t.probed) {
    t.probed = true;
    AskForSize(t);
    AskAmbiguousWidth(t);
  }
  Invalidate(t);
}

void Show(const ScreenModel& screen) {
  Term& t = T();
  if (!t.active) return;
  TakeSignals(t);
  if (TooSmall()) {
    ShowTooSmall();
    return;
  }
  if (t.shownValid && t.generation == screen.Generation()) return;
  Diff(t.shown, t.shownValid, Compose(screen, t.boxes, t.acsMap, t.ambiguousWidth), t.strings, out);
  t.shownValid = true;
  t.generation = screen.Generation();
  PlaceCursor(screen);
}

std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs) {
  Term& t = T();
  if (!t.active) return std::nullopt;
  const std::int64_t start = NowMs();
  for (;;) {
    if (TakeSignals(t)) {
      Show(screen);
      return std::nullopt;
    }
    const std::int64_t now = NowMs();
    if (auto key = t.keys.Next(now)) {
      if (TooSmall()) continue;  // keys typed at a screen nobody can see
      return key;
    }
    // Until the time is up, or the bytes held make a key (a lone ESC).
    int wait = -1;
    if (const auto deadline = t.keys.Deadline()) {
      wait = static_cast<int>(std::max<std::int64_t>(0, *deadline - now));
    } else if (timeoutMs >= 0) {
      if (now - start >= timeoutMs) return std::nullopt;
      wait = static_cast<int>(start + timeoutMs - now);
    }
    std::array<pollfd, 2> fds = {{{STDIN_FILENO, POLLIN, 0}, {view.wakeRead, POLLIN, 0}}};
    const int n = poll(fds.data(), view.wakeRead >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
      char bytes[256];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got > 0) {
        t.keys.Feed(std::string_view(bytes, static_cast<std::size_t>(got)), NowMs());
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        raise(SIGHUP);  // the terminal has gone
        return std::nullopt;
      }
    } else if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      raise(SIGHUP);
      return std::nullopt;
    }
  }
}

void Leave() {
  Term& t = T();
  if (!t.active) return;
  t.active = false;
  out.clear();
  RestoreNow();
}

void RestoreFromSignal() { RestoreNow(); }

bool Active() { return T().active; }

}  // namespace plat::terminal
