// How the terminal front end shows the graphics plane's box outlines in
// whole cells: the screen model in, the terminal's 80x25 cells out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/terminal/box_layout.h"
#include "platform/text/sjis.h"
#include "tests/support/utf8_locale.h"

namespace {

using plat::ScreenModel;
namespace term = plat::terminal;

// The glyphs come from the locale's multibyte conversion.
class TerminalBoxes : public testsupport::Utf8LocaleTest {};

void At(ScreenModel& m, int row, int column, const std::string& utf8) {
  m.MoveCursor(row, column);
  m.PrintText(sjis::FromUtf8(utf8));
}

ScreenModel Blank() {
  ScreenModel m;
  m.SetColour(7, 0);
  m.ClearScreen();
  return m;
}

std::string Trimmed(const term::Grid& g, int row) {
  std::string s = term::RowText(g, row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct Case {
  const char* name;
  std::function<void(ScreenModel&)> draw;
  std::map<int, std::string> rows;  // row -> what it shows, trailing blanks left off
};

void Check(const Case& c) {
  ScreenModel m = Blank();
  c.draw(m);
  const term::Grid g = term::Compose(m, term::Boxes::kUnicode, term::AcsMap{});
  for (const auto& [row, want] : c.rows) {
    EXPECT_EQ(Trimmed(g, row), want) << c.name << ", row " << row;
  }
}

// The file chooser: path box one text row tall (row 4), the list box whose
// top edge lies on the top pixel row of the first list row, the box around
// the data file's summary, a full-width title bar and the key bar.
void Chooser(ScreenModel& m, int highlighted, bool entriesLeftOut) {
  m.SetColour(0, 7);
  At(m, 1, 1, Blanks(80));
  m.DrawBox(152, 48, 472, 63);
  m.DrawBox(216, 64, 408, 320);
  m.DrawBox(80, 336, 560, 368);
  m.SetColour(0, 6);
  At(m, 1, 25, "ＪＡバンクデータファイル検索（*.API）");
  m.SetColour(0, 3);
  At(m, 25, 1, "＜決定=RET＞＜中止=ESC＞＜戻=f.1＞＜選択=↑↓＞");
  m.SetColour(7, 0);
  At(m, 22, 24, "対象ＲＡＶデータファイルは");
  At(m, 23, 25, "事業年度");
  m.MoveCursor(23, 37);
  m.PrintInteger(8);
  m.PrintText(sjis::FromUtf8("年度　　　経営主見本　太郎"));
  At(m, 4, 21, "C:\\RAV\\DATA");
  const std::string entries[] = {".." + Blanks(13) + "<dir>", "- A -" + Blanks(15),
                                 "JA0401.API      1725"};
  for (int i = 0; i < 16; ++i) {
    if (i + 1 == highlighted) {
      m.SetColour(0, i == 2 ? 6 : 7);
    } else {
      m.SetColour(i == 2 ? 6 : 7, 0);
    }
    At(m, 5 + i, 30, i < 3 ? entries[i] : Blanks(20));
  }
  if (entriesLeftOut) {
    m.SetColour(7, 0);
    At(m, 21, 25, "１００件を超える分は省略しました");
  }
}

// The opening screen's two boxes: their left edge in column 1, where the
// last cash-book line starts with the blank of a number.
void Opening(ScreenModel& m) {
  m.MoveCursor(1, 12);
  m.SetColour(0, 6);
  m.PrintText(sjis::FromUtf8("ＪＡバンクのダウンロードファイルのインポート"));
  m.SetColour(7, 0);
  At(m, 3, 1, "現在設定されているＲＡＶ農業簿記のデータファイルに");
  At(m, 4, 1, "ＪＡバンクデータを変換入力します。入力されるデータは、経済貯金です。");
  m.DrawBox(1, 110, 480, 150);
  m.SetColour(0, 6);
  At(m, 6, 2, "ＲＡＶデータ情報");
  m.SetColour(7, 0);
  At(m, 8, 2, "ディレクトリ　C:\\RAV\\DATA\\");
  At(m, 9, 2, "事業年度 令和 8 年度      経営主 見本　太郎");
  m.DrawBox(1, 206, 560, 258);
  m.SetColour(0, 6);
  At(m, 12, 2, "経済貯金の最後の入力データ情報");
  m.SetColour(7, 0);
  At(m, 14, 1, "ＮＯ  月  日部門科目   摘 要                収  入      支  出");
  At(m, 15, 1, " 5  4  4  1 401 麦代金                  62,000           0");
  At(m, 16, 35, "見本支店");
}

// The review of a download: one frame around the header and the lines.
void Review(ScreenModel& m) {
  m.SetColour(0, 6);
  At(m, 1, 10, "ＪＡバンクデータの表示");
  m.SetColour(7, 0);
  m.DrawBox(56, 30, 540, 290);
  At(m, 3, 10, "ＮＯ　月 日　　摘要");
  At(m, 4, 9, "     1  4  1  ﾐﾎﾝﾉｳｴﾝ ｺﾒﾀﾞｲｷﾝ        120,000");
}

TEST_F(TerminalBoxes, RealScreens) {
  const std::string listSides = Blanks(27) + "│" + Blanks(23) + "│";
  const std::string summaryTop =
      Blanks(10) + "┌" + Repeat("─", 12) + "対象ＲＡＶデータファイルは" + Repeat("─", 21) + "┐";
  const Case cases[] = {
      {"chooser, first entry highlighted",
       [](ScreenModel& m) { Chooser(m, 1, false); },
       {{1, Blanks(24) + "ＪＡバンクデータファイル検索（*.API）"},
        {3, ""},
        // A box one text row tall shows as brackets; the list box's top edge
        // cannot go into the path row and would show only stubs: left out.
        {4, Blanks(19) + "[C:\\RAV\\DATA" + Blanks(28) + "]"},
        {5, Blanks(27) + "│ .." + Blanks(13) + "<dir>  │"},
        {6, Blanks(27) + "│ - A -" + Blanks(17) + "│"},
        {8, listSides},
        {20, listSides},
        {21, Blanks(27) + "└" + Repeat("─", 23) + "┘"},
        // An edge with a caption on it: drawn around the text.
        {22, summaryTop},
        {23, Blanks(10) + "│" + Blanks(13) + "事業年度     8 年度　　　経営主見本　太郎" +
                 Blanks(5) + "│"},
        {24, Blanks(10) + "└" + Repeat("─", 59) + "┘"}}},
      {"chooser, highlight further down: the first row stays the same",
       [](ScreenModel& m) { Chooser(m, 3, false); },
       {{4, Blanks(19) + "[C:\\RAV\\DATA" + Blanks(28) + "]"},
        {5, Blanks(27) + "│ .." + Blanks(13) + "<dir>  │"},
        {7, Blanks(27) + "│ JA0401.API      1725  │"}}},
      {"chooser, entries left out: the note covers the list's bottom edge",
       [](ScreenModel& m) { Chooser(m, 1, true); },
       {{20, listSides}, {21, Blanks(24) + "１００件を超える分は省略しました"}, {22, summaryTop}}},
      {"opening screen",
       [](ScreenModel& m) { Opening(m); },
       {{6, " ＲＡＶデータ情報"},
        {7, "┌" + Repeat("─", 59) + "┐"},
        {8, "│ディレクトリ　C:\\RAV\\DATA\\" + Blanks(33) + "│"},
        {9, "│事業年度 令和 8 年度      経営主 見本　太郎" + Blanks(16) + "│"},
        {10, "└" + Repeat("─", 59) + "┘"},
        {13, "┌" + Repeat("─", 69) + "┐"},
        {14, "ＮＯ  月  日部門科目   摘 要                収  入      支  出" + Blanks(8) + "│"},
        // The blank that starts the number below "ＮＯ" stays a blank.
        {15, " 5  4  4  1 401 麦代金                  62,000           0" + Blanks(12) + "│"},
        {16, "│" + Blanks(33) + "見本支店" + Blanks(28) + "│"},
        {17, "└" + Repeat("─", 69) + "┘"}}},
      {"review screen",
       [](ScreenModel& m) { Review(m); },
       {{2, Blanks(7) + "┌" + Repeat("─", 59) + "┐"},
        {3, Blanks(7) + "│ ＮＯ　月 日　　摘要" + Blanks(39) + "│"},
        {4, Blanks(7) + "│     1  4  1  ﾐﾎﾝﾉｳｴﾝ ｺﾒﾀﾞｲｷﾝ        120,000" + Blanks(15) + "│"},
        {5, Blanks(7) + "│" + Blanks(59) + "│"},
        {19, Blanks(7) + "└" + Repeat("─", 59) + "┘"}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(TerminalBoxes, Rules) {
  const Case cases[] = {
      {"a box on blank cells",
       [](ScreenModel& m) { m.DrawBox(8, 32, 87, 79); },
       {{2, ""},
        {3, " ┌" + Repeat("─", 8) + "┐"},
        {4, " │" + Blanks(8) + "│"},
        {5, " └" + Repeat("─", 8) + "┘"},
        {6, ""}}},
      {"a box one text row tall: brackets, nothing where its sides hold text",
       [](ScreenModel& m) {
         m.DrawBox(8, 16, 87, 31);
         At(m, 2, 4, "abc");
         m.DrawBox(8, 64, 87, 79);
         At(m, 5, 2, "x");
       },
       {{2, " [ abc    ]"}, {5, " x" + Blanks(8) + "]"}}},
      {"edges on the outer pixel rows of text rows go into the free rows beyond",
       [](ScreenModel& m) {
         m.DrawBox(8, 32, 87, 79);
         At(m, 3, 3, "abc");
         At(m, 5, 3, "def");
       },
       {{2, " ┌" + Repeat("─", 8) + "┐"},
        {3, " │abc     │"},
        {4, " │" + Blanks(8) + "│"},
        {5, " │def     │"},
        {6, " └" + Repeat("─", 8) + "┘"}}},
      {"an edge that cannot move and would show only stubs is left out",
       [](ScreenModel& m) {
         m.DrawBox(8, 32, 87, 79);
         At(m, 2, 1, "zzzzzzzzzzzz");
         At(m, 3, 3, "abcdefgh");
       },
       {{2, "zzzzzzzzzzzz"}, {3, " │abcdefgh│"}, {4, " │" + Blanks(8) + "│"}}},
      {"a caption: the edge goes round it, never between its words",
       [](ScreenModel& m) {
         m.DrawBox(8, 40, 327, 79);
         At(m, 3, 10, "Ab  cd");
       },
       {{3, " ┌" + Repeat("─", 7) + "Ab  cd" + Repeat("─", 25) + "┐"}}},
      {"text close to a corner is no caption",
       [](ScreenModel& m) {
         m.DrawBox(8, 40, 327, 79);
         At(m, 3, 4, "Ab  cd");
       },
       {{3, " │ Ab  cd" + Blanks(31) + "│"}, {5, " └" + Repeat("─", 38) + "┘"}}},
      {"blanks of a highlight bar are text",
       [](ScreenModel& m) {
         m.DrawBox(0, 40, 319, 40);
         m.SetColour(0, 7);
         At(m, 3, 1, "ab" + Blanks(8));
         m.SetColour(7, 0);
         m.DrawBox(24, 64, 24, 111);
         m.SetColour(0, 7);
         At(m, 6, 1, Blanks(10));
       },
       {{3, "ab" + Blanks(8) + Repeat("─", 30)}, {5, "   │"}, {6, ""}, {7, "   │"}}},
      {"a vertical line never cuts a blank between two characters",
       [](ScreenModel& m) {
         m.DrawBox(24, 0, 24, 47);
         At(m, 2, 2, "ab cd");
       },
       {{1, "   │"}, {2, " ab cd"}, {3, "   │"}}},
      {"a blank starting a run of text: a line only where not broken by text above or below",
       [](ScreenModel& m) {
         m.DrawBox(1, 0, 1, 111);
         At(m, 2, 1, "ab");
         At(m, 3, 1, " 1 ");
         At(m, 4, 1, " 2 ");
         At(m, 6, 1, " 3 ");
       },
       {{1, "│"}, {2, "ab"}, {3, " 1"}, {4, " 2"}, {5, "│"}, {6, "│3"}, {7, "│"}}},
      {"edges of two boxes in one cell row make one line",
       [](ScreenModel& m) {
         m.DrawBox(8, 0, 87, 18);
         m.DrawBox(8, 28, 87, 63);
       },
       {{1, " ┌" + Repeat("─", 8) + "┐"},
        {2, " ├" + Repeat("─", 8) + "┤"},
        {3, " │" + Blanks(8) + "│"},
        {4, " └" + Repeat("─", 8) + "┘"}}},
      {"two boxes whose edges lie on neighbouring pixel rows stay apart",
       [](ScreenModel& m) {
         m.DrawBox(8, 0, 87, 15);
         m.DrawBox(24, 16, 71, 47);
       },
       {{1, " [" + Blanks(8) + "]"}, {2, "   ┌────┐"}, {3, "   └────┘"}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(TerminalBoxes, Settings) {
  ScreenModel m = Blank();
  m.DrawBox(0, 32, 319, 79);
  m.DrawBox(8, 16, 87, 31);
  term::AcsMap vt100{};
  for (char letter : std::string("lqkxmj")) vt100[static_cast<std::size_t>(letter)] = letter;
  struct Style {
    term::Boxes boxes;
    term::AcsMap acs;
    std::string top, side;
    bool acsCells;
  };
  for (const Style& s : {
           Style{term::Boxes::kUnicode, {}, "┌──", "│", false},
           Style{term::Boxes::kAcs, vt100, "lqq", "x", true},
           Style{term::Boxes::kAscii, vt100, "+--", "|", false},
           Style{term::Boxes::kAcs, {}, "+--", "|", false},  // no line-drawing set
       }) {
    const term::Grid g = term::Compose(m, s.boxes, s.acs);
    EXPECT_EQ(term::RowText(g, 3).substr(0, s.top.size()), s.top) << s.top;
    EXPECT_EQ(term::RowText(g, 4).substr(0, s.side.size()), s.side) << s.top;
    EXPECT_EQ(g[2][0].acs, s.acsCells) << s.top;
    EXPECT_EQ(g[2][0].fg, 6) << s.top;
    EXPECT_EQ(Trimmed(g, 2), " [" + Blanks(8) + "]") << s.top;
  }
}

// Where the terminal draws characters of ambiguous width two columns wide,
// every cell still shows in its own column: outlines in characters one
// column wide at every setting, a byte of no character, shown as U+FFFD, as "?", the arrows of a
// key bar in their half-width forms with a blank, whatever the setting.
TEST_F(TerminalBoxes, AmbiguousWidthTwo) {
  ScreenModel m = Blank();
  m.DrawBox(0, 32, 319, 79);
  m.DrawBox(8, 16, 87, 31);
  At(m, 10, 1, "選択=↑↓＞");
  m.MoveCursor(11, 1);
  m.PrintText(
      std::string("a\x80"
                  "b",
                  3));
  term::AcsMap vt100{};
  for (char letter : std::string("lqkxmj")) vt100[static_cast<std::size_t>(letter)] = letter;
  for (const term::Boxes boxes : {term::Boxes::kUnicode, term::Boxes::kAcs, term::Boxes::kAscii}) {
    const term::Grid g = term::Compose(m, boxes, vt100, 2);
    EXPECT_EQ(term::RowText(g, 3).substr(0, 3), "+--");
    EXPECT_EQ(term::RowText(g, 4).substr(0, 1), "|");
    EXPECT_FALSE(g[2][0].acs);
    EXPECT_TRUE(g[2][0].sureWidth);
    EXPECT_EQ(Trimmed(g, 2), " [" + Blanks(8) + "]");
    EXPECT_EQ(Trimmed(g, 10), "選択=￪ ￬ ＞");
    EXPECT_EQ(Trimmed(g, 11), "a?b");
  }
  // At one column the same screen keeps its line characters and glyphs.
  const term::Grid one = term::Compose(m, term::Boxes::kUnicode, {}, 1);
  EXPECT_EQ(term::RowText(one, 3).substr(0, 9), "┌──");
  EXPECT_EQ(Trimmed(one, 10), "選択=↑↓＞");
  EXPECT_EQ(Trimmed(one, 11),
            "a\xef\xbf\xbd"
            "b");
}

}  // namespace
