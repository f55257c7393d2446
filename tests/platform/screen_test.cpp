/*
 * Exercises the 25-row, 80-column screen model: number formatting, cursor movement, wrapping and
 * scrolling, double-byte characters, and the pixel plane that holds box outlines. The formatting
 * tests call static functions; the others start from a fresh ScreenModel, drive it with print,
 * cursor, colour and box calls, and read the state back as raw bytes, decoded UTF-8, single cells
 * or pixels. Text enters the model as Shift-JIS, so Japanese literals pass through sjis::FromUtf8
 * first. Rows and columns count from 1, pixels from 0.
 */
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/terminal/box_layout.h"
#include "platform/text/sjis.h"

namespace {

using plat::Currency;
using plat::ScreenModel;

// The raw value counts ten-thousandths of a unit: 1234'5000 is 1,234.5. The digit separators in
// the tables below mark off those four decimals.
Currency Scaled(std::int64_t scaled) { return Currency{scaled}; }

TEST(ScreenFormat, IntegerIsSignDigitsBlank) {
  struct Case {
    long long value;
    std::string text;
  };
  // The first column is a blank or the minus sign, and a blank follows the digits. LLONG_MIN is
  // here because it has no positive counterpart, so negating it before taking the digits would
  // overflow.
  for (const Case& c : {Case{3, " 3 "}, Case{120, " 120 "}, Case{0, " 0 "}, Case{-3, "-3 "},
                        Case{-32768, "-32768 "}, Case{LLONG_MIN, "-9223372036854775808 "}}) {
    EXPECT_EQ(ScreenModel::FormatInteger(c.value), c.text) << c.value;
  }
}

TEST(ScreenFormat, Pictures) {
  struct Case {
    std::string picture;
    std::int64_t scaled;
    std::string text;
  };
  // Eleven columns: nine digits and two commas. 999,999,999 fills them all, and a negative number
  // fits only up to eight digits.
  const std::string p11 = "###,###,###";
  for (const Case& c : {
           Case{p11, 1234567'0000, "  1,234,567"},
           Case{p11, 0, "          0"},
           Case{p11, 1000'0000, "      1,000"},
           Case{p11, 999'0000, "        999"},
           Case{p11, 999999999'0000, "999,999,999"},
           Case{p11, 1234'5000, "      1,235"},  // half a unit rounds away from zero
           Case{p11, 1234'4999, "      1,234"},
           Case{p11, 4999, "          0"},
           Case{p11, -1234'5000, "     -1,235"},  // minus sign right before the digits
           Case{p11, -123'0000, "       -123"},   // in a comma's place
           Case{p11, -1234567'0000, " -1,234,567"},
           Case{p11, -99999999'0000, "-99,999,999"},
           Case{p11, -4999, "          0"},            // rounds to 0: no minus
           Case{p11, 1000000000'0000, "***********"},  // too wide: all stars
           Case{p11, -999999999'0000, "***********"},  // no room for the minus
           Case{p11, INT64_MIN, "***********"},
           Case{"###", 12'0000, " 12"},
           Case{"###", 800'0000, "800"},
           Case{"###", 1000'0000, "***"},
           Case{"###", -12'0000, "-12"},
           Case{"###", -123'0000, "***"},
           Case{"##", 3'0000, " 3"},
           Case{"##", 12'0000, "12"},
           Case{"##", 0, " 0"},
       }) {
    EXPECT_EQ(ScreenModel::FormatPicture(c.picture, Scaled(c.scaled)), c.text)
        << c.picture << " " << c.scaled;
  }
}

TEST(ScreenModel, NumbersTakeTheirColumns) {
  ScreenModel s;
  s.MoveCursor(9, 2);
  s.PrintInteger(3);
  // Column 2 plus the three columns of " 3 " gives 5; " 120 " takes five more, to 10, and the
  // picture its full eleven, to 21.
  EXPECT_EQ(s.CursorColumn(), 5);
  s.PrintInteger(120);
  EXPECT_EQ(s.CursorColumn(), 10);
  s.PrintPicture("###,###,###", Currency::FromUnits(1234567));
  EXPECT_EQ(s.CursorColumn(), 21);
  EXPECT_EQ(s.Bytes(9, 2, 19), " 3  120   1,234,567");
}

TEST(ScreenModel, TextWrapsAtColumn80AndLineEndGoesBelow) {
  ScreenModel s;
  s.MoveCursor(18, 1);
  s.PrintText(std::string(80, 'a'));
  // The 80 letters end exactly in column 80 and the cursor's wrap is still due. This letter
  // carries it out and lands at row 19, column 1.
  s.PrintText("b");
  EXPECT_EQ(s.Bytes(18), std::string(80, 'a'));
  EXPECT_EQ(s.Bytes(19, 1, 2), "b ");
  s.PrintText("c", true);
  EXPECT_EQ(s.CursorRow(), 20);
  EXPECT_EQ(s.CursorColumn(), 1);
  // A full row followed by a line end moves down one row, not two.
  s.PrintText(std::string(80, 'd'), true);
  // The row of d's filled row 20. The line end uses up the pending wrap instead of adding a second
  // step, which would give row 22.
  EXPECT_EQ(s.CursorRow(), 21);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(ScreenModel, PrintingPastRow25Scrolls) {
  ScreenModel s;
  s.MoveCursor(1, 1);
  s.PrintText("top");
  s.MoveCursor(25, 1);
  // The line end has no row 26 to go to, so the whole screen moves up: "last" goes to row 24,
  // "top" is lost from row 1 and the cursor stays in the new blank row 25.
  s.PrintText("last", true);
  EXPECT_EQ(s.Bytes(24, 1, 4), "last");
  EXPECT_EQ(s.Bytes(25), std::string(80, ' '));
  EXPECT_EQ(s.Bytes(1, 1, 3), "   ");
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(ScreenModel, KeyBarInRow25DoesNotScroll) {
  // "＜次=f.10＞＜中止=ESC＞", 4 blanks, a full-width blank, 48 blanks: 77 bytes.
  const std::string bar = sjis::FromUtf8("＜次=f.10＞＜中止=ESC＞    　") + std::string(48, ' ');
  ASSERT_EQ(bar.size(), 77u);
  // The bar stops short of the last column and the 80 letters fill it. Both are printed without a
  // line end, so neither may scroll; a wrap done at once after column 80 would lift "above" out of
  // row 24.
  for (const std::string& text : {bar, std::string(80, 'x')}) {
    ScreenModel s;
    s.MoveCursor(24, 1);
    s.PrintText("above");
    s.SetColour(0, 3);
    s.MoveCursor(25, 1);
    s.PrintText(text);
    EXPECT_EQ(s.Bytes(24, 1, 5), "above");
    EXPECT_EQ(s.Bytes(25, 1, static_cast<int>(text.size())), text);
    EXPECT_EQ(s.At(25, 1).bg, 3);
    EXPECT_EQ(s.CursorRow(), 25);
  }
}

TEST(ScreenModel, DoubleByteCharacterNeverSplitsAcrossRows) {
  const std::string kan = "\x8A\xBF";  // 漢
  ScreenModel s;
  s.MoveCursor(1, 79);
  s.PrintText(kan);
  // half is 1 in the cell of the lead byte, 2 in that of the trail byte and 0 for a single-byte
  // character.
  EXPECT_EQ(s.At(1, 79).half, 1);
  EXPECT_EQ(s.At(1, 80).half, 2);
  EXPECT_EQ(s.CursorRow(), 1);

  s.MoveCursor(3, 80);
  s.SetColour(0, 6);
  s.PrintText(kan + "a");
  // Background 6 shows that the skipped cell is written as a blank in the current colours, not
  // merely passed over.
  EXPECT_EQ(s.At(3, 80), (plat::Cell{' ', 0, 0, 6}));  // column 80 left blank
  EXPECT_EQ(s.Utf8(4, 1, 3), "漢a");
  EXPECT_EQ(s.At(4, 1).half, 1);

  // At the bottom right the character scrolls the screen to start row 25.
  s.MoveCursor(25, 80);
  s.PrintText(kan);
  EXPECT_EQ(s.Utf8(25, 1, 2), "漢");
  EXPECT_EQ(s.Utf8(3, 1, 3), "漢a");  // row 4 moved up
}

TEST(ScreenModel, OverwritingHalfACharacterBlanksTheOtherHalf) {
  struct Case {
    int column;
    std::string expect;  // columns 1-5 afterwards
  };
  // 漢 covers columns 1-2 and 字 columns 3-4. An x in column 2 replaces the second half of 漢, so
  // column 1 turns blank and 字 stays: " x字 ".
  for (const Case& c : {Case{1, "x 字 "}, Case{2, " x字 "}, Case{3, "漢x  "}, Case{4, "漢 x "}}) {
    ScreenModel s;
    s.PrintText(sjis::FromUtf8("漢字"));
    s.MoveCursor(1, c.column);
    s.PrintText("x");
    EXPECT_EQ(s.Utf8(1, 1, 5), c.expect) << c.column;
    // Whatever was overwritten, a first half must have its second half to the right and the
    // reverse; a half left alone could not be decoded.
    for (int col = 1; col <= 5; ++col) {
      const int half = s.At(1, col).half;
      if (half == 1) {
        EXPECT_EQ(s.At(1, col + 1).half, 2);
      }
      if (half == 2) {
        EXPECT_EQ(s.At(1, col - 1).half, 1);
      }
    }
  }
}

TEST(ScreenModel, Utf8OfARangeShowsCutHalvesAsReplacement) {
  ScreenModel s;
  s.PrintText(sjis::FromUtf8("a漢b") + "\x81");  // ends in a lone lead byte
  EXPECT_EQ(s.Utf8(1, 1, 5), "a漢b\xEF\xBF\xBD");
  // Column 3 is the second half of 漢, so the range opens with a replacement. The expected literal
  // is split because a hex escape would take the b as one more digit.
  EXPECT_EQ(s.Utf8(1, 3, 2),
            "\xEF\xBF\xBD"
            "b");
  // Here the range ends on the first half of 漢, which is replaced as well. Bytes, below, still
  // returns what was printed.
  EXPECT_EQ(s.Utf8(1, 1, 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(s.Bytes(1, 1, 5), sjis::FromUtf8("a漢b") + "\x81");
}

// A zero byte (an empty fixed text field) shows as a blank, as on the PC;
// other control bytes and bytes that are no character keep showing U+FFFD.
TEST(ScreenModel, ZeroBytesShowAsBlanksOtherBadBytesAsReplacement) {
  // The first entry gives its length, since a zero byte would otherwise end the text after the A.
  const struct {
    std::string_view bytes;
    const char* shown;
  } cases[] = {
      {std::string_view("A\0\0B", 4), "A  B"},
      {"A\x01"
       "B",
       "A\xEF\xBF\xBD"
       "B"},
      {"A\x80"
       "B",
       "A\xEF\xBF\xBD"
       "B"},
  };
  for (const auto& c : cases) {
    ScreenModel s;
    s.PrintText(c.bytes);
    EXPECT_EQ(s.Utf8(1, 1, static_cast<int>(c.bytes.size())), c.shown);
    EXPECT_EQ(s.Bytes(1, 1, static_cast<int>(c.bytes.size())), c.bytes) << "the bytes are kept";
    // The terminal's grid is composed separately from Utf8, so the same bytes are checked on both
    // routes.
    const plat::terminal::Grid g =
        plat::terminal::Compose(s, plat::terminal::Boxes::kUnicode, plat::terminal::AcsMap{});
    // RowText returns more than the printed columns; the cut is in UTF-8 bytes, where one U+FFFD
    // takes three.
    EXPECT_EQ(plat::terminal::RowText(g, 1).substr(0, std::string_view(c.shown).size()), c.shown);
  }
}

TEST(ScreenModel, ClearScreenBlanksInCurrentColoursAndClearsBoxes) {
  ScreenModel s;
  s.PrintText("text");
  s.DrawBox(0, 0, 100, 100);
  s.SetColour(0, 5);
  s.MoveCursor(10, 10, 0);
  s.ClearScreen();
  for (int r : {1, 25}) {
    for (int c : {1, 80}) EXPECT_EQ(s.At(r, c), (plat::Cell{' ', 0, 0, 5}));
  }
  // Both pixels lay on the outline, a corner and the right edge; -1 means unlit.
  EXPECT_EQ(s.Pixel(0, 0), -1);
  EXPECT_EQ(s.Pixel(100, 50), -1);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
}

int LitPixels(const ScreenModel& s) {
  int n = 0;
  for (int y = 0; y < ScreenModel::kHeight; ++y) {
    for (int x = 0; x < ScreenModel::kWidth; ++x) n += s.Pixel(x, y) >= 0;
  }
  return n;
}

TEST(ScreenModel, BoxLightsExactlyItsOutline) {
  // The same rectangle given by different pairs of opposite corners, so the order of the
  // coordinates must not matter.
  for (const auto& corners :
       {std::array{1, 110, 480, 150}, std::array{480, 150, 1, 110}, std::array{1, 150, 480, 110}}) {
    ScreenModel s;
    s.DrawBox(corners[0], corners[1], corners[2], corners[3]);
    int lit = 0;
    for (int y = 0; y < ScreenModel::kHeight; ++y) {
      for (int x = 0; x < ScreenModel::kWidth; ++x) {
        const bool onOutline = (x >= 1 && x <= 480 && (y == 110 || y == 150)) ||
                               (y >= 110 && y <= 150 && (x == 1 || x == 480));
        // ASSERT stops at the first wrong pixel; EXPECT could report hundreds of thousands.
        ASSERT_EQ(s.Pixel(x, y), onOutline ? 6 : -1) << x << "," << y;
        lit += onOutline;
      }
    }
    // Two edges of 480 pixels (x 1-480), plus two sides of 39 (y 111-149), so that the corners
    // count once.
    EXPECT_EQ(lit, 2 * 480 + 2 * 39);
  }
}

TEST(ScreenModel, BoxIsClippedToTheScreen) {
  ScreenModel s;
  s.DrawBox(600, 390, 700, 500);
  // The corner at 600,390 belongs to both edges, hence the minus 1. The right and bottom edges are
  // dropped, not pulled in to the border.
  EXPECT_EQ(LitPixels(s), 40 + 10 - 1);  // top edge x 600-639, left edge y 390-399
  EXPECT_EQ(s.Pixel(639, 390), 6);
  EXPECT_EQ(s.Pixel(600, 399), 6);
  // The count stays at 49: clamping these corners to the screen would light its whole border.
  s.DrawBox(-10, -10, 700, 500);  // every edge off screen
  EXPECT_EQ(LitPixels(s), 49);
  EXPECT_EQ(s.Pixel(-1, 0), -1);
  EXPECT_EQ(s.Pixel(640, 0), -1);
}

TEST(ScreenModel, CursorColoursAndGeneration) {
  ScreenModel s;
  const auto g0 = s.Generation();
  // An absent row or column keeps its present value; the third argument 0 hides the cursor.
  s.MoveCursor(5, std::nullopt, 0);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_FALSE(s.CursorVisible());
  s.MoveCursor(std::nullopt, 7);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorColumn(), 7);
  s.SetColour(0, 6);
  s.PrintText("t");
  EXPECT_EQ(s.At(5, 7), (plat::Cell{'t', 0, 0, 6}));
  EXPECT_GT(s.Generation(), g0);
  s.SelectDisplayMode(88);
  EXPECT_EQ(s.DisplayMode(), 88);
}

TEST(ScreenModel, DumpShowsTextAndColours) {
  ScreenModel s;
  s.MoveCursor(2, 3);
  s.SetColour(0, 6);
  s.PrintText(sjis::FromUtf8("題名"));
  const std::string dump = s.Dump();
  // Two blanks, four columns of text and 74 blanks make up the 80 columns between the bars.
  EXPECT_NE(dump.find("02 |  題名" + std::string(74, ' ') + "|"), std::string::npos) << dump;
  // The foreground digits, one per column: 7 at the start, 0 in columns 3-6 under the text. The
  // next line looks for the background digits, 6 in those same columns.
  EXPECT_NE(dump.find("|7700007777"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|0066660000"), std::string::npos) << dump;
}

}  // namespace
