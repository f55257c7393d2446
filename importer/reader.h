// The download-file reader: the detail lines of a bank-statement download
// file (.API, Shift-JIS, tab-separated) as the import step's StatementList.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "importer/download_check.h"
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

// What one reading of a download file gave besides the list.
struct DownloadReading {
  // The file holds detail lines beyond the first kStatementCapacity, which
  // are not in the list.
  bool restNotRead = false;
  DownloadFacts facts;  // of the bytes the reading took, every one of the file
  ReadingLoss loss;     // the lines beginning with "明細" that the reading lost
};

// Reads the file at `dosPath` into `list` (kStatementSlots slots, all zero),
// in one pass over one open file: the facts of the file (size, hash, its
// lines that begin with "明細") come from the very bytes the lines were read
// from, so that they are the facts of the file read even when another file
// takes its name meanwhile. Once the list is full the rest of the file is
// read on for the facts only. The file is left open on kDownloadChannel when
// the reader returns normally; when reading fails the file is closed again
// before the error passes on.
DownloadReading ReadDownloadFile(StatementList& list, std::string_view dosPath);
// The same for the DirectoryList entry `selectedEntry` in BrowsePath; true
// when detail lines beyond the first kStatementCapacity were not read.
bool ReadDownloadFile(StatementList& list, std::int16_t selectedEntry);

// The facts of a download file alone (its size, hash and detail lines), read
// through on the download channel, which is closed again; for a hint outside
// the import step. Raises the platform's errors.
DownloadFacts ExamineDownloadFile(std::string_view dosPath);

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
