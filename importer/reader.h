// The download-file reader: the detail lines of a bank-statement download
// file (.API, Shift-JIS, tab-separated) as the import step's StatementList.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/types.h"

namespace stmtimp {

inline constexpr int kStatementSlots = 801;     // indexes 0 to 800; slot 0 unused
inline constexpr int kStatementCapacity = 800;  // detail lines the list holds
inline constexpr int kDescriptionWidth = 18;
// Text channel of the download file while the import step runs.
inline constexpr int kDownloadChannel = 1;

// One detail line of the file; lineNo 0 means the slot holds no line.
struct StatementLine {
  std::int16_t lineNo = 0;
  std::int16_t month = 0;
  std::int16_t day = 0;
  std::array<char, kDescriptionWidth> description{};  // Shift-JIS, blank-padded
  plat::Currency receipt{};
  plat::Currency payment{};
};

// kStatementSlots slots, every field zero when created; the lines read fill
// the slots 1 to n without a gap.
using StatementList = std::vector<StatementLine>;

// Reads the file named by BrowsePath and the DirectoryList entry
// `selectedEntry` into `list` (kStatementSlots slots, all zero). The file is
// left open on kDownloadChannel when the reader returns normally; when reading
// fails the file is closed again before the error passes on. Reading stops
// once the list is full: returns true when the file holds detail lines beyond
// the first kStatementCapacity, which were not read. When `tally` is given,
// it counts how the detail lines taken were delimited.
struct ReadTally;
bool ReadDownloadFile(StatementList& list, std::int16_t selectedEntry, ReadTally* tally = nullptr);

// How the items taken as detail lines stood in the file.
struct ReadTally {
  int fromLineStarts = 0;                // began a line of the file (blanks in front allowed)
  std::vector<std::int16_t> cutByComma;  // lineNo of each one a comma ended
};

// The DOS path of the DirectoryList entry `selectedEntry` in BrowsePath.
std::string ChosenFilePath(std::int16_t selectedEntry);

// "明細" in Shift-JIS, converted at the first call: an item that begins with
// it is a detail line.
const std::string& DetailMark();

// The last character of `path` is a single-byte backslash, not the second
// byte of a double-byte character such as 表.
bool EndsInBackslash(std::string_view path);

// The path of the chosen file: `directory`, one backslash, the entry's name
// without its trailing blanks.
std::string DownloadFilePath(std::string_view directory, std::string_view entry);

// The conversion of a number text: blanks in front skipped, an optional sign,
// digits, a decimal point and decimals up to the first character that cannot
// continue the number; 0 when the text does not begin with a number. Rounded
// to four decimals (half away from zero).
plat::Currency NumberValue(std::string_view text);

}  // namespace stmtimp
