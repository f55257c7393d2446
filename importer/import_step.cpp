#include "importer/import_step.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importer/book_match.h"
#include "importer/colours.h"
#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/progress.h"
#include "importer/reader.h"
#include "importer/review.h"
#include "importer/scan.h"
#include "importer/texts.h"
#include "importer/writer.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/function_keys.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/hook.h"
#include "platform/dos/textfile.h"

namespace stmtimp {

namespace {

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
  return pageTop < kPageTopLimit &&
         list[static_cast<std::size_t>(pageTop) + static_cast<std::size_t>(kPageRows)].month != 0;
}

// The notes below the frame, each on a row of its own (row 20 is the 800-line
// message's), starting in the frame's first text column.
constexpr int kInBookNoteRow = 21;
constexpr int kEarlierImportRow = 22;
constexpr int kReadingNoteRow = 23;
constexpr int kNoteColumn = 10;
constexpr std::size_t kNoteWidth = 80 - kNoteColumn;

void Note(int row, plat::ColourPair colour, std::string_view sjisText) {
  plat::SetColour(colour);
  plat::MoveCursor(row, kNoteColumn);
  plat::PrintText(sjisText);
}

// What the reading lost, in one row: the lines no item took and the lines a
// comma cut short, by their numbers on the review screen (as many as fit).
std::string ReadingNote(const ReadingLoss& loss, const DownloadFacts& facts) {
  const std::string& reason = TextOf(facts.holdsQuote ? Text::kQuoteFault : Text::kFormFault);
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
    Note(kInBookNoteRow, colours::kMessage,
         FillText(Text::kBookNotChecked, {std::to_string(hints.error)}));
  } else if (anyInBook) {
    Note(kInBookNoteRow, colours::kQuestion, TextOf(Text::kInBookNote));
  }
  if (hints.earlier) {
    Note(kEarlierImportRow, colours::kMessage,
         FillText(Text::kImportedBefore, {rav::MinutesOf(hints.earlier->when)}));
  }
  if (loss.notRead > 0 || !loss.cutByComma.empty()) {
    Note(kReadingNoteRow, colours::kMessage, ReadingNote(loss, facts));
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
      SelectionMarks.assign(kMarkSlots, kUnmarked);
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
  plat::SetColour(colours::kQuestion);
  plat::MoveCursor(24, 10);
  plat::PrintText(TextOf(Text::kConfirmImport));
  const std::string answer = plat::WaitKey();
  if (answer == "Y" || answer == "y") {
    // With no line marked nothing is written, and the words say so.
    std::string done = TextOf(Text::kNothingMarked);
    if (MarkedLineCount(list) > 0) {
      const WrittenRows written = WriteCashBookRows(list, &facts);
      done = FillText(Text::kDoneRows, {FullWidth(written.count)});
    }
    ImporterState = state::kBackToMainProgram;
    plat::MoveCursor(24, 5);
    plat::PrintText(done);
    plat::CloseAll();
    file.ClosedWithAll();
    plat::WaitKey();
    return;
  }
  ImporterState = state::kBackToMainProgram;
  file.Close();
}

// The chosen name still stands for the host file the chooser listed under
// it: a short name can pass to another file when the directory changes (a
// new file may take the alias), and then the user would import a file other
// than the one chosen. Entries the chooser did not list pass.
bool StillTheFileListed(std::int16_t selectedEntry) {
  const auto slot = static_cast<std::size_t>(selectedEntry);
  if (slot >= SlotHosts.size() || SlotHosts[slot].empty()) return true;
  const std::string path = ChosenFilePath(selectedEntry);
  return !plat::FindFile(path).empty() && plat::HostPath(path) == SlotHosts[slot];
}

}  // namespace

void RunImportStep(std::int16_t& selectedEntry) {
  StatementList list(kStatementSlots);
  DownloadFile file;

  plat::ClearScreen();
  plat::SetColour(colours::kKeyBar);
  plat::MoveCursor(25, 1);
  plat::PrintText(TextOf(Text::kImportKeys));
  plat::SetColour(colours::kNormal);
  plat::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
  // Where the terminal keeps F1 or F10: the keys that stand for them, right of the title.
  plat::ShowFunctionKeyHint(1, 48, true, true);

  if (!StillTheFileListed(selectedEntry)) {
    plat::SetColour(colours::kMessage);
    plat::MoveCursor(20, 10);
    plat::PrintText(TextOf(Text::kFileChanged));
    plat::WaitKey();
    ImporterState = state::kChooseFile;  // the chooser lists the directory afresh
    return;
  }

  bool listFull = false;
  ReadTally tally;
  {
    plat::Present();
    ProgressLine progress(22, 10, Text::kReadingFile, Text::kBytes);
    plat::WatchReading([&progress](int channel, std::uint64_t bytes) {
      if (channel == kDownloadChannel) progress.Update(bytes);
    });
    const plat::HookHandle unwatch([] { plat::WatchReading({}); });
    listFull = file.Read(list, selectedEntry, tally);
  }
  const DownloadFacts facts = ExamineDownloadFile(ChosenFilePath(selectedEntry));
  TakeMarksOfFile(facts);
  if (listFull) {
    // The list is full; the detail lines behind the 800th were not read.
    plat::SetColour(colours::kMessage);
    plat::MoveCursor(20, 10);
    plat::PrintText(TextOf(Text::kRestNotRead));
  }
  const ReviewHints hints = LookUpHints(list, facts);
  DrawNotes(hints, CompareWithFile(facts, tally, listFull), facts);

  plat::SetColour(colours::kNormal);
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
      mark = mark == kUnmarked ? kMarked : kUnmarked;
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
      ImporterState = state::kBackToMainProgram;
      file.Close();
      return;
    } else if (key == plat::key::kF1) {
      ImporterState = state::kChooseFile;
      plat::ChangeDrive(StartDirectory);
      plat::ChangeDirectory(StartDirectory);
      plat::ClearScreen();
      file.Close();
      return;
    }
  }
}

}  // namespace stmtimp
