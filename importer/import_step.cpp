#include "importer/import_step.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importer/book_match.h"
#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/review.h"
#include "importer/texts.h"
#include "importer/writer.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/console/keys.h"
#include "platform/dos/textfile.h"

namespace stmtimp {

namespace {

// ＜次=f.10＞　　＜戻=f.1＞　　＜中止=ESC＞　　＜選択=スペース＞　　   　　　
constexpr std::string_view kKeyLine =
    "\x81\x83\x8E\x9F=f.10\x81\x84\x81@\x81@\x81\x83\x96\xDF=f.1\x81\x84\x81@\x81@\x81\x83\x92\x86"
    "\x8E~=ESC\x81\x84\x81@\x81@\x81\x83\x91I\x91\xF0=\x83X\x83y\x81[\x83X\x81\x84\x81@\x81@   "
    "\x81@\x81@\x81@";
// 実行－Ｙ　中止－ＥＳＣ
constexpr std::string_view kConfirm =
    "\x8E\xC0\x8Ds\x81|\x82x\x81@\x92\x86\x8E~\x81|\x82"
    "d\x82r\x82"
    "b";
// ８００行を超えた分は読み込まれていません。ファイルを分割して下さい。
constexpr std::string_view kRestNotRead =
    "\x82W\x82O\x82O\x8Ds\x82\xF0\x92\xB4\x82\xA6\x82\xBD\x95\xAA\x82\xCD\x93\xC7\x82\xDD\x8D\x9E"
    "\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x95\xAA\x8A\x84\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\x81"
    "B";

// Frame around the column header and the list rows, in pixels.
constexpr int kBoxLeft = 56;
constexpr int kBoxTop = 30;
constexpr int kBoxRight = 540;
constexpr int kBoxBottom = 290;

// The download file is open from the reading until the user leaves the
// review. It is closed on every way out, also when an error ends the step:
// left open, it would hold its channel and make the step's next start fail.
class DownloadFile {
 public:
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() {
    if (!open_) return;
    try {
      plat::CloseFile(kDownloadChannel);
    } catch (const plat::DosError&) {
      // The error that ends the step is the one reported.
    }
  }

  bool Read(StatementList& list, std::int16_t selectedEntry, ReadTally& tally) {
    const bool rest = ReadDownloadFile(list, selectedEntry, &tally);
    open_ = true;
    return rest;
  }
  void Close() {
    if (!open_) return;
    open_ = false;
    plat::CloseFile(kDownloadChannel);
  }
  // Closed together with every other channel.
  void ClosedWithAll() { open_ = false; }

 private:
  bool open_ = false;
};

// Scrolling one line on: only while the page is below the limit and the slot
// that would come into view holds a month.
bool CanScroll(const StatementList& list, std::int16_t pageTop) {
  return pageTop < kPageTopLimit && list[static_cast<std::size_t>(pageTop + kPageRows)].month != 0;
}

// The notes below the frame, each on a row of its own (row 20 is the 800-line
// message's), starting in the frame's first text column.
constexpr int kInBookNoteRow = 21;
constexpr int kEarlierImportRow = 22;
constexpr int kReadingNoteRow = 23;
constexpr int kNoteColumn = 10;
constexpr std::size_t kNoteWidth = 80 - kNoteColumn;

void Note(int row, int foreground, int background, std::string_view sjisText) {
  plat::SetColour(foreground, background);
  plat::MoveCursor(row, kNoteColumn);
  plat::PrintText(sjisText);
}

// What the reading lost, in one row: the lines no item took and the lines a
// comma cut short, by their numbers on the review screen (as many as fit).
std::string ReadingNote(const ReadingLoss& loss, const DownloadFacts& facts) {
  const std::string reason = TextOf(facts.holdsQuote ? Text::kQuoteFault : Text::kFormFault);
  const std::string notRead = FullWidth(loss.notRead);
  const std::string cut = FullWidth(static_cast<long long>(loss.cutByComma.size()));
  auto compose = [&](std::string_view numbers) {
    if (loss.cutByComma.empty()) return FillText(Text::kNotRead, {notRead, reason});
    if (loss.notRead == 0) return FillText(Text::kCutByComma, {cut, numbers});
    return FillText(Text::kNotReadAndCut, {notRead, reason, cut, numbers});
  };
  // A Shift-JIS byte takes one screen column.
  std::string numbers;
  for (std::size_t i = 0; i < loss.cutByComma.size(); ++i) {
    std::string longer = numbers + (i == 0 ? "" : " ") + std::to_string(loss.cutByComma[i]);
    const bool last = i + 1 == loss.cutByComma.size();
    if (compose(longer + (last ? "" : " ...")).size() > kNoteWidth) {
      numbers += " ...";
      break;
    }
    numbers = std::move(longer);
  }
  return compose(numbers);
}

void DrawNotes(const ReviewHints& hints, const ReadingLoss& loss, const DownloadFacts& facts) {
  bool anyInBook = false;
  for (const bool flagged : hints.inBook) anyInBook = anyInBook || flagged;
  if (hints.error != 0) {
    Note(kInBookNoteRow, 0, 5,
         FillText(Text::kBookNotChecked, {std::to_string(hints.error)}));
  } else if (anyInBook) {
    Note(kInBookNoteRow, 6, 0, TextOf(Text::kInBookNote));
  }
  if (hints.earlier) {
    Note(kEarlierImportRow, 0, 5,
         FillText(Text::kImportedBefore, {rav::MinutesOf(hints.earlier->when)}));
  }
  if (loss.notRead > 0 || !loss.cutByComma.empty()) {
    Note(kReadingNoteRow, 0, 5, ReadingNote(loss, facts));
  }
}

// Marks belong to the file they were set on: reading a file other than the
// one read last (another path, or other content) puts that file's marks away
// and shows the new file's own, none when it was not read before in this
// run. The first file of a run takes the marks as the run began with them.
void TakeMarksOfFile(const DownloadFacts& facts) {
  std::string file = facts.path;
  file.push_back('\0');
  file.append(facts.hash.begin(), facts.hash.end());
  if (file == MarkedFile) return;
  if (!MarkedFile.empty()) {
    MarksOfOtherFiles[MarkedFile] = SelectionMarks;
    const auto it = MarksOfOtherFiles.find(file);
    if (it == MarksOfOtherFiles.end()) {
      SelectionMarks.assign(kMarkSlots, 0);
    } else {
      SelectionMarks = std::move(it->second);
      MarksOfOtherFiles.erase(it);
    }
  }
  MarkedFile = std::move(file);
}

// F10: "Y" or "y" writes the marked lines. Either way the importer goes back
// to the main program.
void Confirm(const StatementList& list, const DownloadFacts& facts, DownloadFile& file) {
  plat::SetColour(6, 0);
  plat::MoveCursor(24, 10);
  plat::PrintText(kConfirm);
  const std::string answer = plat::WaitKey();
  if (answer == "Y" || answer == "y") {
    // With no line marked nothing is written, and the words say so.
    std::string done = TextOf(Text::kNothingMarked);
    if (MarkedLineCount(list) > 0) {
      const WrittenRows written = WriteCashBookRows(list, &facts);
      done = FillText(Text::kDoneRows, {FullWidth(written.count)});
    }
    ImporterState = 5;
    plat::MoveCursor(24, 5);
    plat::PrintText(done);
    plat::CloseAll();
    file.ClosedWithAll();
    plat::WaitKey();
    return;
  }
  ImporterState = 5;
  file.Close();
}

}  // namespace

void RunImportStep(std::int16_t& selectedEntry) {
  StatementList list(kStatementSlots);
  DownloadFile file;

  plat::ClearScreen();
  plat::SetColour(0, 3);
  plat::MoveCursor(25, 1);
  plat::PrintText(kKeyLine);
  plat::SetColour(7, 0);
  plat::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);

  plat::Present();
  ReadTally tally;
  const bool listFull = file.Read(list, selectedEntry, tally);
  const DownloadFacts facts = ExamineDownloadFile(ChosenFilePath(selectedEntry));
  TakeMarksOfFile(facts);
  if (listFull) {
    // The list is full; the detail lines behind the 800th were not read.
    plat::SetColour(0, 5);
    plat::MoveCursor(20, 10);
    plat::PrintText(kRestNotRead);
  }
  const ReviewHints hints = LookUpHints(list, facts);
  DrawNotes(hints, CompareWithFile(facts, tally, listFull), facts);

  plat::SetColour(7, 0);
  std::int16_t cursorRow = 0;
  std::int16_t pageTop = 1;
  const std::vector<bool>* inBook = &hints.inBook;
  DrawReviewPage(list, cursorRow, pageTop, inBook);

  for (;;) {
    const std::string key = plat::PollKey();
    plat::MoveCursor(std::nullopt, std::nullopt, 0);
    if (key == plat::key::kDown) {
      if (cursorRow < kPageRows - 1) {
        if (list[static_cast<std::size_t>(pageTop + cursorRow + 1)].month != 0) ++cursorRow;
      } else if (CanScroll(list, pageTop)) {
        ++pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop, inBook);
    } else if (key == plat::key::kUp) {
      if (cursorRow > 0) {
        --cursorRow;
      } else if (pageTop > 1) {
        --pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop, inBook);
    } else if (key == plat::key::kSpace) {
      std::int16_t& mark = SelectionMarks.at(static_cast<std::size_t>(pageTop + cursorRow));
      mark = mark == 0 ? -1 : 0;
      if (cursorRow < kPageRows - 1) {
        ++cursorRow;
      } else if (CanScroll(list, pageTop)) {
        ++pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop, inBook);
    } else if (key == plat::key::kF10) {
      Confirm(list, facts, file);
      return;
    } else if (key == plat::key::kEsc) {
      ImporterState = 5;
      file.Close();
      return;
    } else if (key == plat::key::kF1) {
      ImporterState = 2;
      plat::ChangeDrive(StartDirectory);
      plat::ChangeDirectory(StartDirectory);
      plat::ClearScreen();
      file.Close();
      return;
    }
  }
}

}  // namespace stmtimp
