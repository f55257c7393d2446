/*
 * Exercises the Shift-JIS helpers: telling lead bytes, walking text by characters, cutting it to a
 * width in bytes, and converting to and from UTF-8. Most tests run a table of inputs against
 * expected results, with bytes written as hex escapes. Malformed input still gives a result: a
 * stray byte counts as one character, becomes U+FFFD on the way to Unicode and "?" on the way to
 * Shift-JIS.
 */
#include "platform/text/sjis.h"

#include <gtest/gtest.h>

namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Sjis, LeadBytesAreTheTwoRangesOnly) {
  struct Case {
    unsigned char byte;
    bool lead;
  };
  // The values sit on both sides of each limit of 0x81-0x9F and 0xE0-0xFC. Between the ranges lie
  // the half-width katakana, 0xA1-0xDF, which are whole characters in one byte.
  for (const Case& c : {Case{0x40, false}, Case{0x5C, false}, Case{0x80, false}, Case{0x81, true},
                        Case{0x9F, true}, Case{0xA0, false}, Case{0xA1, false}, Case{0xDF, false},
                        Case{0xE0, true}, Case{0xFC, true}, Case{0xFD, false}, Case{0xFF, false}}) {
    EXPECT_EQ(sjis::IsLeadByte(c.byte), c.lead) << std::hex << int(c.byte);
  }
}

TEST(Sjis, WalksCharacters) {
  struct Case {
    std::string text;
    std::size_t chars;
  };
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"\xB1\xB2\xB3", 3},  // ｱｲｳ single bytes
                        Case{"\x8A\xBF\x8E\x9A", 2},                           // 漢字
                        Case{"a\x8A\xBF"
                             "b",
                             3},
                        Case{"ab\x8A", 3}}) {  // lone lead at end
    EXPECT_EQ(sjis::CountChars(c.text), c.chars) << c.text;
    // Asking for the offset just past the last character must give the length of the text, even
    // when it ends in a lone lead byte.
    EXPECT_EQ(sjis::ByteOffsetOfChar(c.text, c.chars), c.text.size()) << c.text;
  }
  const std::string mixed = "a\x8A\xBF\xB1\x8E\x9A";  // a 漢 ｱ 字
  // Characters count from 0 and start at bytes 0, 1, 3 and 4, so character 2, the ｱ, is at byte 3.
  // CharLength takes such a byte offset, not a character number.
  EXPECT_EQ(sjis::ByteOffsetOfChar(mixed, 2), 3u);
  EXPECT_EQ(sjis::ByteOffsetOfChar(mixed, 3), 4u);
  EXPECT_EQ(sjis::CharLength(mixed, 1), 2u);
  EXPECT_EQ(sjis::CharLength(mixed, 3), 1u);
  // A lead byte with nothing after it has length 1, so a walk does not step past the end.
  EXPECT_EQ(sjis::CharLength("\x8A", 0), 1u);
}

TEST(Sjis, FixedCutsByBytesAndFixedWholeKeepsCharactersWhole) {
  const std::string kanji = "ab\x8A\xBF\x8E\x9A";  // ab漢字, 6 bytes
  struct Case {
    std::size_t width;
    std::string fixed;
    std::string whole;
  };
  // Both results are exactly as wide as asked. At width 5 the cut falls inside 字: Fixed keeps its
  // lead byte 0x8E, while FixedWhole drops it and fills the column with a blank.
  for (const Case& c :
       {Case{8, kanji + "  ", kanji + "  "}, Case{6, kanji, kanji},
        Case{5, "ab\x8A\xBF\x8E", "ab\x8A\xBF "}, Case{3, "ab\x8A", "ab "}, Case{0, "", ""}}) {
    EXPECT_EQ(sjis::Fixed(kanji, c.width), c.fixed) << c.width;
    EXPECT_EQ(sjis::FixedWhole(kanji, c.width), c.whole) << c.width;
  }
  EXPECT_EQ(sjis::TrimRight("ab  "), "ab");
  EXPECT_EQ(sjis::TrimRight("   "), "");
  EXPECT_EQ(sjis::TrimRight(" a"), " a");
}

TEST(Sjis, ToUtf8UsesTheCp932Repertoire) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  // The first three rows hold characters that plain JIS X 0208 lacks, so a converter without the
  // vendor extensions would fail on them.
  for (const Case& c : {
           Case{"\x87\x8A", "㈱"},  // NEC special characters
           Case{"\x87\x40", "①"},
           Case{"\xFA\x40", "ⅰ"},  // IBM extension
           Case{"\x8A\xBF\x8E\x9A", "漢字"},
           Case{"\xB1\xDF", "ｱﾟ"},  // half-width katakana, one byte each
           Case{"C:\x5C"
                "RAV~1",
                "C:\\RAV~1"},  // 0x5C is the backslash, 0x7E the tilde
           Case{"\x81\x40", "　"},
       }) {
    EXPECT_EQ(sjis::ToUtf8(c.sjis), c.utf8);
  }
}

TEST(Sjis, BadBytesShowAsOneReplacementEach) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  // Only the bad byte is replaced. After 0x81 a blank cannot be a trail byte, so it survives as a
  // character of its own.
  for (const Case& c : {
           Case{"\x81", kFffd},  // lone lead byte at the end
           Case{"ab\x8A", "ab" + kFffd},
           Case{"\x81 x", kFffd + " x"},  // lead byte before a blank
           Case{"\x80", kFffd},
           Case{"\xA0", kFffd},  // bytes outside every range
           Case{"\xFD\xFE\xFF", kFffd + kFffd + kFffd},
           Case{"a\x80"
                "b\x8A\xBF",
                "a" + kFffd + "b漢"},
       }) {
    EXPECT_EQ(sjis::ToUtf8(c.sjis), c.utf8);
  }
}

TEST(Sjis, FromUtf8) {
  struct Case {
    std::string utf8;
    std::string sjis;
  };
  // The number of question marks depends on the fault: a valid character without a Shift-JIS form
  // gives one for its three bytes, a sequence cut at the end gives one, and an overlong pair gives
  // one for each byte.
  for (const Case& c : {
           Case{"㈱①漢字", "\x87\x8A\x87\x40\x8A\xBF\x8E\x9A"}, Case{"C:\\ｱ~", "C:\x5C\xB1~"},
           Case{"a한b", "a?b"},  // no Shift-JIS form
           Case{"a\xFF"
                "b",
                "a?b"},              // not UTF-8
           Case{"a\xE6\xBC", "a?"},  // cut at the end
           Case{"a\xC0\xAF"
                "b",
                "a??b"},  // an overlong slash is no slash
       }) {
    EXPECT_EQ(sjis::FromUtf8(c.utf8), c.sjis) << c.utf8;
  }
}

TEST(Sjis, CodePointsOfUtf8) {
  struct Case {
    std::string utf8;
    std::u32string codePoints;
  };
  // The first row has sequences of one, two, three and four bytes. In the faulty rows each bad
  // byte gives its own U+FFFD, and the x after a broken start is kept.
  for (const Case& c : {
           Case{"a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", U"a\u00E9\u6F22\U0001F600"},
           Case{"\x80x", U"\uFFFDx"},          // a continuation byte alone
           Case{"\xE6\xBC", U"\uFFFD\uFFFD"},  // cut at the end: each byte on its own
           Case{"\xE6x\xA2", U"\uFFFDx\uFFFD"}, Case{"\xC0\xAF", U"\uFFFD\uFFFD"},  // overlong
           Case{"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},                             // a surrogate
       }) {
    const std::vector<char32_t> got = sjis::CodePoints(c.utf8);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.codePoints) << c.utf8;
    std::string back;
    for (char32_t cp : c.codePoints) back += sjis::Utf8Of(cp);
    // The way back is compared only without replacements: U+FFFD encodes as EF BF BD, so the
    // original byte, such as 0x80, cannot return.
    if (c.codePoints.find(U'\uFFFD') == std::u32string::npos) {
      EXPECT_EQ(back, c.utf8);
    }
  }
}

}  // namespace
