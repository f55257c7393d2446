// The terminal's key bytes as key codes: byte sequences fed at given times,
// the keys taken at a given time.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/keys.h"
#include "platform/text/sjis.h"

namespace {

using plat::terminal::KeyDecoder;
namespace key = plat::key;

// One read from the terminal and the time it arrived. The test supplies the clock, so the delays
// are checked without waiting.
struct Fed {
  std::string bytes;
  std::int64_t atMs;
};

struct DecodeCase {
  const char* name;
  std::vector<Fed> fed;
  std::int64_t takenAtMs;
  std::vector<std::string> keys;  // what Next gives at that time, in order
  // Bytes still held after that (a deadline set): only while a sequence or
  // character may still go on. A decoder that holds bytes past their delay
  // waits for ever, and the front end, whose wait ends at the deadline, spins.
  bool held = false;
};

// The delay is 25 ms and its end is included: ESC fed at 0 gives nothing at 24 and the ESC key at
// 25. When the time runs out on an unfinished sequence, its bytes come out as typed keys, but an
// unfinished character is dropped, as its bytes mean nothing singly.
TEST(KeyDecoder, BytesBecomeKeys) {
  const DecodeCase cases[] = {
      {"plain letters", {{"aY3", 0}}, 0, {"a", "Y", "3"}},
      {"cursor keys, normal and application mode",
       {{"\x1b[A\x1bOB\x1b[D\x1bOC", 0}},
       0,
       {key::kUp, key::kDown, key::kLeft, key::kRight}},
      {"editing keys",
       {{"\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~", 0}},
       0,
       {key::kHome, key::kEnd, key::kPageUp, key::kPageDown, key::kInsert, key::kDelete}},
      {"function keys",
       {{"\x1bOP\x1b[15~\x1b[21~\x1b[23~\x1b[24~", 0}},
       0,
       {key::Function(1), key::Function(5), key::kF10, key::Function(11), key::Function(12)}},
      {"the terminal's own string", {{"\x1b[[B", 0}}, 0, {key::Function(2)}},
      {"ESC alone waits for its delay", {{"\x1b", 0}}, 24, {}, true},
      {"ESC alone after its delay", {{"\x1b", 0}}, 25, {key::kEsc}},
      {"ESC as the start of a sequence, the rest later",
       {{"\x1b", 0}, {"[", 10}, {"A", 20}},
       30,
       {key::kUp}},
      {"a sequence cut short: ESC, then the rest as typed", {{"\x1b[", 0}}, 25, {key::kEsc, "["}},
      {"ESC ESC", {{"\x1b\x1b", 0}}, 25, {key::kEsc, key::kEsc}},
      {"ESC then a letter", {{"\x1bq", 0}}, 0, {key::kEsc, "q"}},
      {"a key with a modifier is passed over", {{"\x1b[1;5Aq", 0}}, 0, {"q"}},
      {"Enter, Ctrl-J, Backspace, DEL",
       {{"\r\n\x08\x7f", 0}},
       0,
       {key::kEnter, key::kEnter, "\b", "\b"}},
      {"Ctrl-P and Ctrl-N for F1 and F10", {{"\x10\x0e", 0}}, 0, {key::kF1, key::kF10}},
      {"keypad Enter", {{"\x1bOM", 0}}, 0, {key::kEnter}},
      {"UTF-8 as Shift-JIS", {{"あｱ", 0}}, 0, {sjis::FromUtf8("あ"), sjis::FromUtf8("ｱ")}},
      {"a character in two reads", {{"\xe3\x81", 0}, {"\x82", 5}}, 5, {sjis::FromUtf8("あ")}},
      {"a character cut short waits for its delay", {{"\xe3\x81", 0}}, 24, {}, true},
      {"a character cut short is dropped after its delay", {{"\xe3\x81", 0}}, 25, {}},
      {"a control byte inside an unknown sequence is a key of its own",
       {{"\x1b[1\x0e~", 0}},
       0,
       {key::kEsc, "[", "1", key::kF10, "~"}},
      {"a control byte ends a sequence with a modifier: ESC, the rest as typed",
       {{"\x1b[1;\x10"
         "5A",
         0}},
       0,
       {key::kEsc, "[", "1", ";", key::kF1, "5", "A"}},
      {"a lead byte not followed by the rest of a character: the letters after it are keys",
       {{"\xe3"
         "ab",
         0}},
       0,
       {"a", "b"}},
      {"a byte that starts no character",
       {{"\xff"
         "b",
         0}},
       0,
       {"b"}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The table adds the terminal's own strings to the built-in sequences. Here it makes ESC [ [ B
    // the second function key. The decoder is new for each case, so bytes held by one cannot leak
    // into the next.
    KeyDecoder decoder({{"\x1b[[B", key::Function(2)}}, 25);
    // All the bytes are fed before the first key is taken, so takenAtMs must not lie before the
    // last feeding time.
    for (const Fed& f : c.fed) decoder.Feed(f.bytes, f.atMs);
    std::vector<std::string> keys;
    while (auto k = decoder.Next(c.takenAtMs)) keys.push_back(*k);
    EXPECT_EQ(keys, c.keys);
    // Next has returned nothing by now, which alone does not tell an empty decoder from a waiting
    // one; the deadline does.
    EXPECT_EQ(decoder.Deadline().has_value(), c.held);
  }
}

// Each byte that arrives starts the delay again: ESC at 100 is due at 125, but the bracket at 120
// moves that to 145. Typing slowly within a sequence therefore does not break it up, as long as no
// single gap reaches 25 ms.
TEST(KeyDecoder, DeadlineIsWhenHeldBytesBecomeAKey) {
  KeyDecoder decoder({}, 25);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("\x1b", 100);
  // Asking too early returns nothing and leaves both the held byte and its deadline as they were.
  EXPECT_EQ(decoder.Next(110), std::nullopt);
  EXPECT_EQ(decoder.Deadline(), 125);
  decoder.Feed("[", 120);
  EXPECT_EQ(decoder.Deadline(), 145);
  // Once the time is up the held bytes come out one key per call, all at the same moment. The
  // deadline is gone only after the last of them.
  EXPECT_EQ(decoder.Next(145), key::kEsc);
  EXPECT_EQ(decoder.Next(145), "[");
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

// The terminal's answer arrives in the same stream as the keys. TakeCursorReport cuts a complete
// report, ESC [ row ; column R, out of the string it is given and leaves the bytes before and
// after it joined: a, report, b becomes ab.
TEST(KeyDecoder, CursorReportTakenOutOfTheKeysAroundIt) {
  struct ReportCase {
    std::string bytes;
    std::optional<std::pair<int, int>> report;
    std::string left;  // the keys typed meanwhile
  };
  const ReportCase cases[] = {
      {"\x1b[1;3R", std::pair{1, 3}, ""},
      {"a\x1b[12;80Rb", std::pair{12, 80}, "ab"},
      {"\x1b[A\x1b[1;2R", std::pair{1, 2}, "\x1b[A"},  // an arrow key before it
      {"\x1b[1;5A", std::nullopt, "\x1b[1;5A"},        // a key with a modifier
      {"\x1b[1;R", std::nullopt, "\x1b[1;R"},
      {"\x1b[1;", std::nullopt, "\x1b[1;"},  // cut short: not yet
      {"", std::nullopt, ""},
  };
  for (const ReportCase& c : cases) {
    // A copy, because the call changes its argument and the messages below still print the
    // original bytes.
    std::string bytes = c.bytes;
    const auto report = plat::terminal::TakeCursorReport(bytes);
    // Stops the test on a mismatch, as the next lines read both reports and may do so only when
    // both are present or both absent.
    ASSERT_EQ(report.has_value(), c.report.has_value()) << c.bytes;
    if (report) {
      EXPECT_EQ(report->row, c.report->first) << c.bytes;
      EXPECT_EQ(report->column, c.report->second) << c.bytes;
    }
    // Checked without a report too: the bytes must then be untouched, so that a key is not lost
    // and a report cut short can be completed by a later read.
    EXPECT_EQ(bytes, c.left) << c.bytes;
  }
}

}  // namespace
