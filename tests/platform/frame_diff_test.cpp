// The bytes that bring the terminal from one frame to the next, written with
// marker strings for the terminal's own: <row,column> a move, {fg,bg} colours,
// "." an attribute reset, [top;bottom] a scroll region, ^ and v a scroll.
#include "platform/terminal/frame_diff.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/box_layout.h"
#include "platform/text/sjis.h"
#include "tests/support/utf8_locale.h"

namespace {

using plat::ScreenModel;
namespace term = plat::terminal;

class FrameDiff : public testsupport::Utf8LocaleTest {
 protected:
  static term::Strings Markers(bool canScroll = true) {
    term::Strings s;
    s.moveTo = [](int r, int c) { return "<" + std::to_string(r) + "," + std::to_string(c) + ">"; };
    s.colours = [](int fg, int bg) {
      return "{" + std::to_string(fg) + "," + std::to_string(bg) + "}";
    };
    s.resetAttributes = ".";
    s.enterAcs = "(";
    s.exitAcs = ")";
    if (canScroll) {
      s.setRegion = [](int t, int b) {
        return "[" + std::to_string(t) + ";" + std::to_string(b) + "]";
      };
      s.scrollUp = "^";
      s.scrollDown = "v";
    }
    return s;
  }

  static term::Grid Frame(const ScreenModel& m) {
    return term::Compose(m, term::Boxes::kAscii, {});
  }

  // Entry n of a list: rows of different lengths and letters.
  static std::string Entry(int n) {
    return std::string(static_cast<std::size_t>(10 + (n % 4) * 15),
                       static_cast<char>('a' + n % 26));
  }
  // A list on rows 5 to 19, entry `first` on row 5, from column 3.
  static ScreenModel List(int first) {
    ScreenModel m;
    for (int r = 5; r <= 19; ++r) {
      m.MoveCursor(r, 3);
      m.PrintText(Entry(first + r - 5));
    }
    return m;
  }
  static std::string Row(int n) { return "  " + Entry(n) + std::string(78 - Entry(n).size(), ' '); }

  std::string DiffFrom(const ScreenModel& before, const ScreenModel& after,
                       const term::Strings& s) {
    term::Grid shown = Frame(before);
    std::string bytes;
    term::Diff(shown, true, Frame(after), s, bytes);
    EXPECT_EQ(shown, Frame(after));
    return bytes;
  }
};

TEST_F(FrameDiff, OnlyCellsThatDifferAreWritten) {
  ScreenModel m;
  EXPECT_EQ(DiffFrom(m, m, Markers()), "");
  ScreenModel changed = m;
  changed.MoveCursor(3, 10);
  changed.PrintText("ab");
  changed.SetColour(0, 6);
  changed.MoveCursor(3, 20);
  changed.PrintText("c");
  EXPECT_EQ(DiffFrom(m, changed, Markers()), "{7,0}<3,10>ab{0,6}<3,20>c");
  // A Kanji: both columns go together, and a wide one is written in one.
  ScreenModel kanji = m;
  kanji.MoveCursor(1, 1);
  kanji.PrintText(sjis::FromUtf8("漢"));
  EXPECT_EQ(DiffFrom(m, kanji, Markers()), "{7,0}<1,1>漢");
  EXPECT_EQ(DiffFrom(kanji, m, Markers()), "{7,0}<1,1>  ");
}

TEST_F(FrameDiff, AnUnknownTerminalGetsEveryCell) {
  ScreenModel m;
  term::Grid shown;  // each cell as Shown starts (clang 14 crashes on "shown{}" here)
  std::string bytes;
  term::Diff(shown, false, Frame(m), Markers(), bytes);
  std::string expected = "{7,0}";
  for (int r = 1; r <= 25; ++r) expected += "<" + std::to_string(r) + ",1>" + std::string(80, ' ');
  EXPECT_EQ(bytes, expected);
}

TEST_F(FrameDiff, AListMovedByOneRowIsScrolled) {
  // Up: rows 5-18 take rows 6-19, row 19 comes in and is written whole.
  const std::string up = ".[5;19]<19,1>^[1;25]{7,0}<19,1>" + Row(16);
  EXPECT_EQ(DiffFrom(List(1), List(2), Markers()), up);
  // Down: rows 6-19 take rows 5-18, row 5 comes in.
  const std::string down = ".[5;19]<5,1>v[1;25]{7,0}<5,1>" + Row(1);
  EXPECT_EQ(DiffFrom(List(2), List(1), Markers()), down);
  // A terminal that cannot scroll a region gets the rows written.
  const std::string rewritten = DiffFrom(List(1), List(2), Markers(false));
  EXPECT_EQ(rewritten.find('^'), std::string::npos);
  EXPECT_GT(rewritten.size(), 5 * up.size());
  // Rows that change only a little are written, not scrolled.
  ScreenModel numbered, renumbered;
  for (int r = 5; r <= 19; ++r) {
    numbered.MoveCursor(r, 3);
    numbered.PrintText("entry " + std::to_string(r));
    renumbered.MoveCursor(r, 3);
    renumbered.PrintText("entry " + std::to_string(r + 1));
  }
  EXPECT_EQ(DiffFrom(numbered, renumbered, Markers()).find('^'), std::string::npos);
}

}  // namespace
