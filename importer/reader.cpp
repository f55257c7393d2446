#include "importer/reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>

#include "importer/globals.h"
#include "platform/dos/textfile.h"
#include "platform/text/sjis.h"

namespace stmtimp {

namespace {

// The entry kind of a withdrawal, in Shift-JIS.
const std::string& Withdrawal() {
  static const std::string kind = sjis::FromUtf8("出金");
  return kind;
}
constexpr char kTab = '\t';

// Fields read, by the number of the tab in front of them.
constexpr int kKindTab = 12;         // field 13, entry kind
constexpr int kMonthTab = 15;        // field 16
constexpr int kDayTab = 16;          // field 17
constexpr int kAmountTab = 19;       // field 20
constexpr int kDescriptionTab = 21;  // field 22, up to tab 22
constexpr std::size_t kKindChars = 2;
constexpr std::size_t kDateChars = 2;
constexpr std::size_t kAmountChars = 11;

// Up to `count` characters from byte `start` on; a field shorter than that
// runs on into the tab and the fields behind it, but never past the item.
std::string_view TakeChars(std::string_view item, std::size_t start, std::size_t count) {
  std::size_t end = start;
  for (std::size_t n = 0; n < count && end < item.size(); ++n) {
    end += sjis::CharLength(item, end);
  }
  if (end > item.size()) end = item.size();
  return item.substr(start, end - start);
}

std::int16_t WholeNumber(std::string_view text) {
  const std::int64_t scaled = NumberValue(text).scaled;
  const std::int64_t half = scaled < 0 ? -5000 : 5000;
  const std::int64_t units = (scaled + half) / 10000;
  // At most two characters are converted, so the value always fits.
  return static_cast<std::int16_t>(units);
}

// The whole characters of `text` that fit the description, blank-padded
// (sjis::FixedWhole, written in place).
void SetDescription(std::string_view text, std::array<char, kDescriptionWidth>& description) {
  const std::size_t end = text.copy(description.data(), sjis::WholeBytes(text, description.size()));
  std::fill(description.begin() + static_cast<std::ptrdiff_t>(end), description.end(), ' ');
}

StatementLine ParseDetailLine(std::string_view item, int lineNo) {
  StatementLine line;
  line.lineNo = static_cast<std::int16_t>(lineNo);
  line.description.fill(' ');

  bool withdrawal = false;
  std::size_t from = 0;  // where the search for the next tab begins
  for (int t = 1; t <= kDescriptionTab; ++t) {
    const std::size_t tab = item.find(kTab, from);
    // A line with fewer tabs ends here: its remaining fields stay empty.
    if (tab == std::string_view::npos) break;
    const std::size_t start = tab + 1;  // first byte of field t + 1
    from = start;
    switch (t) {
      case kKindTab:
        withdrawal = TakeChars(item, start, kKindChars) == Withdrawal();
        break;
      case kMonthTab:
        line.month = WholeNumber(TakeChars(item, start, kDateChars));
        break;
      case kDayTab:
        line.day = WholeNumber(TakeChars(item, start, kDateChars));
        break;
      case kAmountTab: {
        const plat::Currency amount = NumberValue(TakeChars(item, start, kAmountChars));
        (withdrawal ? line.payment : line.receipt) = amount;
        break;
      }
      case kDescriptionTab: {
        const std::size_t end = item.find(kTab, start);
        const std::string_view text = item.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        SetDescription(text, line.description);
        break;
      }
      default:
        break;
    }
  }
  return line;
}

}  // namespace

const std::string& DetailMark() {
  static const std::string mark = sjis::FromUtf8("明細");
  return mark;
}

bool EndsInBackslash(std::string_view s) {
  std::size_t pos = 0;
  std::size_t last = std::string_view::npos;
  while (pos < s.size()) {
    last = pos;
    pos += sjis::CharLength(s, pos);
  }
  return last != std::string_view::npos && pos - last == 1 && s[last] == '\\';
}

plat::Currency NumberValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Longer texts than the reader hands in could overflow: they saturate.
  constexpr std::int64_t kMaxUnits = (std::numeric_limits<std::int64_t>::max() - 10000) / 10000;
  std::int64_t units = 0;
  bool saturated = false;
  auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  for (; isDigit(i); ++i) {
    const int digit = text[i] - '0';
    if (units > (kMaxUnits - digit) / 10) {
      saturated = true;
    } else {
      units = units * 10 + digit;
    }
  }
  // Four decimals are kept; the fifth rounds half away from zero.
  std::int64_t fraction = 0;
  int decimals = 0;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; isDigit(i); ++i) {
      if (decimals < 4) {
        fraction = fraction * 10 + (text[i] - '0');
        ++decimals;
      } else if (decimals == 4) {
        roundUp = text[i] >= '5';
        ++decimals;
      }
    }
  }
  for (int d = decimals; d < 4; ++d) fraction *= 10;
  const std::int64_t scaled =
      saturated ? kMaxUnits * 10000 : units * 10000 + fraction + (roundUp ? 1 : 0);
  return plat::Currency{negative ? -scaled : scaled};
}

std::string DownloadFilePath(std::string_view directory, std::string_view entry) {
  std::size_t end = entry.size();
  while (end > 0 && (entry[end - 1] == ' ' || entry[end - 1] == '\0')) --end;
  std::string path(directory);
  if (!EndsInBackslash(directory)) path += '\\';
  path.append(entry.substr(0, end));
  return path;
}

std::string ChosenFilePath(std::int16_t selectedEntry) {
  const EntryText& entry = DirectoryList.at(static_cast<std::size_t>(selectedEntry));
  return DownloadFilePath(BrowsePath, std::string_view(entry.data(), entry.size()));
}

DownloadReading ReadDownloadFile(StatementList& list, std::string_view dosPath) {
  plat::OpenInput(dosPath, kDownloadChannel);
  try {
    DownloadExaminer examiner(dosPath);
    plat::WatchBlocks(kDownloadChannel,
                      [&examiner](std::string_view block) { examiner.Take(block); });
    DownloadReading reading;
    ReadTally tally;
    int n = 0;
    bool atLineStart = true;  // the next item begins a line
    while (!plat::AtEndOfFile(kDownloadChannel)) {
      const std::string item = plat::ReadItem(kDownloadChannel);
      const plat::ItemDelimiters delimiters = plat::LastItemDelimiters(kDownloadChannel);
      const bool beganLine = atLineStart && !delimiters.quoted;
      atLineStart = !delimiters.endedAtComma;
      if (reading.restNotRead || !std::string_view(item).starts_with(DetailMark())) continue;
      if (n == kStatementCapacity) {
        reading.restNotRead = true;  // read on to the end for the facts only
        continue;
      }
      ++n;
      list.at(static_cast<std::size_t>(n)) = ParseDetailLine(item, n);
      if (beganLine) ++tally.fromLineStarts;
      if (delimiters.endedAtComma) tally.cutByComma.push_back(static_cast<std::int16_t>(n));
    }
    plat::WatchBlocks(kDownloadChannel, {});
    reading.facts = examiner.Done();
    reading.loss = CompareWithFile(reading.facts, tally, reading.restNotRead);
    return reading;
  } catch (...) {
    plat::CloseFile(kDownloadChannel);
    throw;
  }
}

DownloadFacts ExamineDownloadFile(std::string_view dosPath) {
  plat::OpenInput(dosPath, kDownloadChannel);
  try {
    DownloadExaminer examiner(dosPath);
    plat::WatchBlocks(kDownloadChannel,
                      [&examiner](std::string_view block) { examiner.Take(block); });
    while (!plat::AtEndOfFile(kDownloadChannel)) plat::ReadItem(kDownloadChannel);
    plat::WatchBlocks(kDownloadChannel, {});
    plat::CloseFile(kDownloadChannel);
    return examiner.Done();
  } catch (...) {
    plat::WatchBlocks(kDownloadChannel, {});
    plat::CloseFile(kDownloadChannel);
    throw;
  }
}

bool ReadDownloadFile(StatementList& list, std::int16_t selectedEntry) {
  return ReadDownloadFile(list, ChosenFilePath(selectedEntry)).restNotRead;
}

}  // namespace stmtimp
