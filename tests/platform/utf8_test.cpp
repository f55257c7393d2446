// The one UTF-8 rule: shortest forms only, no surrogates, nothing above
// U+10FFFF; every byte of a sequence checked.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case holds at most one character, so a single table gives the expected answers for
// SequenceLength, IsCutShort and IsValid.
TEST(Utf8, WellFormedSequencesAndEverythingElse) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;  // SequenceLength: 0 when the bytes start no sequence
    // True only when the bytes end too early but could still grow into a well-formed sequence.
    // "\xE6\xBC" needs one more byte and counts. "\xE0\x80" does not, because after E0 the second
    // byte must be at least A0, and neither does "\xED\xA0", because after ED it may be at most
    // 9F. A complete sequence is not cut short either.
    bool cutShort;
  };
  const Case cases[] = {
      {"empty", "", 0, false},
      {"ASCII", "A", 1, false},
      {"NUL", std::string(1, '\0'), 1, false},
      {"two bytes, lowest", "\xC2\x80", 2, false},
      {"two bytes, highest", "\xDF\xBF", 2, false},
      {"three bytes, lowest", "\xE0\xA0\x80", 3, false},
      {"kanji", "\xE6\xBC\xA2", 3, false},
      {"last before the surrogates", "\xED\x9F\xBF", 3, false},
      {"first after the surrogates", "\xEE\x80\x80", 3, false},
      {"four bytes, lowest", "\xF0\x90\x80\x80", 4, false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, false},
      {"overlong NUL in two bytes", "\xC0\x80", 0, false},
      {"overlong A in two bytes", "\xC1\x81", 0, false},
      {"overlong in three bytes", "\xE0\x80\x80", 0, false},
      {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", 0, false},
      {"overlong in four bytes", "\xF0\x80\x80\x80", 0, false},
      {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 0, false},
      {"surrogate U+D800", "\xED\xA0\x80", 0, false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", 0, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"lead F5", "\xF5\x80\x80\x80", 0, false},
      {"lead FF", "\xFF", 0, false},
      {"continuation byte alone", "\x80", 0, false},
      {"second byte not a continuation", "\xC3\x41", 0, false},
      {"third byte not a continuation", "\xE6\xBC\x41", 0, false},
      {"cut after the lead", "\xE6", 0, true},
      {"cut after two of three", "\xE6\xBC", 0, true},
      {"cut after three of four", "\xF0\x9F\x98", 0, true},
      {"cut, but overlong already", "\xE0\x80", 0, false},
      {"cut, but a surrogate already", "\xED\xA0", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::SequenceLength(c.bytes), c.length) << c.what;
    EXPECT_EQ(utf8::IsCutShort(c.bytes), c.cutShort) << c.what;
    // The text is valid when its one sequence covers all of it. The empty text passes with 0 == 0,
    // while "\xC3\x41" fails because its length is 0 and its size 2. A text that is cut short is
    // therefore invalid too.
    EXPECT_EQ(utf8::IsValid(c.bytes), c.length == c.bytes.size()) << c.what;
    // Behind a valid character the verdict on the whole text is the same.
    EXPECT_EQ(utf8::IsValid("\xE6\xBC\xA2" + c.bytes), c.length == c.bytes.size()) << c.what;
  }
}

}  // namespace
