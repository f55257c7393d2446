#include "importer/import_step.h"

#include <algorithm>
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
#include "platform/text/sjis.h"
#include "shared/free_cells.h"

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

  DownloadReading Read(StatementList& list, std::string_view dosPath) {
    DownloadReading reading = ReadDownloadFile(list, dosPath);
    open_ = true;
    return reading;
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

// The notes below the frame, each on a row of its own, starting in the
// frame's first text column: the 800-line message, the hints, an earlier
// import of the same content, what the reading lost. Row 24 says when marks
// set on another file stand on this list, until F10 asks for confirmation.
constexpr int kRestNotReadRow = rav::cells::kReviewNotes.firstRow;
constexpr int kInBookNoteRow = kRestNotReadRow + 1;
constexpr int kEarlierImportRow = kRestNotReadRow + 2;
constexpr int kReadingNoteRow = kRestNotReadRow + 3;
// At F10 the totals, after Y what the done message leaves unsaid.
constexpr int kDoneNoteRow = kReadingNoteRow;
constexpr int kKeyNoteRow = kEarlierImportRow;
// After Y, what the record did not take.
constexpr int kRecordNoteRow = kInBookNoteRow;
constexpr int kDoneNoteColumn = 5;
constexpr int kMarksLeftRow = rav::cells::kReviewFoot.firstRow;
constexpr int kNoteColumn = 10;
constexpr std::size_t kNoteWidth = 80 - kNoteColumn;
static_assert(kReadingNoteRow <= rav::cells::kReviewNotes.lastRow);

void Note(int row, plat::ColourPair colour, std::string_view sjisText) {
  plat::SetColour(colour);
  plat::MoveCursor(row, kNoteColumn);
  plat::PrintText(sjisText);
}

// Blanks a whole free row in normal colours, for words of a later moment.
void BlankRow(int row) {
  plat::SetColour(colours::kNormal);
  plat::MoveCursor(row, 1);
  plat::PrintText(std::string(80, ' '));
}

// Writes at a cell in the given colours.
void NoteAt(int row, int column, plat::ColourPair colour, std::string_view sjisText) {
  plat::SetColour(colour);
  plat::MoveCursor(row, column);
  plat::PrintText(sjisText);
}

// An amount in whole units (halves away from zero) with a comma between each
// group of three digits: 12000 gives "12,000".
std::string Amount(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(scaled + 1)) + 1 : static_cast<std::uint64_t>(scaled);
  std::string digits = std::to_string((magnitude + 5000) / 10000);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return (negative ? "-" : "") + digits;
}

// The lines read (slots 1 to n).
int LinesRead(const StatementList& list) {
  std::size_t n = 0;
  while (n + 1 < list.size() && list[n + 1].lineNo > 0) ++n;
  return static_cast<int>(n);
}

// At F10: how many lines are marked, the sums of their receipts and
// payments, and how many of them show 済.
std::string Totals(const StatementList& list, const std::vector<bool>& inBook) {
  int marked = 0;
  int flagged = 0;
  std::int64_t receipts = 0;
  std::int64_t payments = 0;
  const int n = LinesRead(list);
  for (int k = 1; k <= n; ++k) {
    const auto slot = static_cast<std::size_t>(k);
    if (SelectionMarks.at(slot) != kMarked) continue;
    ++marked;
    receipts += list[slot].receipt.scaled;
    payments += list[slot].payment.scaled;
    if (slot < inBook.size() && inBook[slot]) ++flagged;
  }
  return FillText(Text::kConfirmTotals,
                  {FullWidth(marked), Amount(receipts), Amount(payments), std::to_string(flagged)});
}

// The lines that did not read as a full entry, by their number and why, as
// many as fit in `width` columns: too few fields (nothing but the number),
// no amount, no month (the cursor stops there).
std::string IncompleteLines(const StatementList& list, std::size_t width) {
  const int n = LinesRead(list);
  static const std::string gap = sjis::FromUtf8("、");
  std::string named;
  bool any = false;
  for (int k = 1; k <= n; ++k) {
    const StatementLine& line = list[static_cast<std::size_t>(k)];
    const bool noAmount = line.receipt.scaled == 0 && line.payment.scaled == 0;
    const bool blank = std::all_of(line.description.begin(), line.description.end(),
                                   [](char c) { return c == ' ' || c == '\0'; });
    Text why;
    if (line.month == 0 && line.day == 0 && noAmount && blank) {
      why = Text::kTooFewFields;
    } else if (line.month == 0) {
      why = Text::kNoMonth;
    } else if (noAmount) {
      why = Text::kNoAmount;
    } else {
      continue;
    }
    std::string next = named + (any ? gap : "") + std::to_string(k) + " " + TextOf(why);
    if (FillText(Text::kIncomplete, {next}).size() > width) {
      named += " ...";
      break;
    }
    named = std::move(next);
    any = true;
  }
  return any ? FillText(Text::kIncomplete, {named}) : std::string();
}

// The lines without a month, in front of which Down stops, as many as fit.
std::string DownStops(const StatementList& list, std::size_t width) {
  const int n = LinesRead(list);
  std::string numbers;
  for (int k = 1; k <= n; ++k) {
    if (list[static_cast<std::size_t>(k)].month != 0) continue;
    std::string longer = numbers + (numbers.empty() ? "" : " ") + std::to_string(k);
    if (FillText(Text::kDownStops, {longer + " ..."}).size() > width) {
      numbers += " ...";
      break;
    }
    numbers = std::move(longer);
  }
  return numbers.empty() ? std::string() : FillText(Text::kDownStops, {numbers});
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
  } else if (hints.error == 0 && hints.recordError == plat::err::kFileNotFound) {
    Note(kEarlierImportRow, colours::kMessage, TextOf(Text::kNoRecordYet));
  } else if (hints.error == 0 && hints.recordError != 0) {
    Note(kEarlierImportRow, colours::kMessage,
         FillText(Text::kRecordUnreadable, {std::to_string(hints.recordError)}));
  }
  if (loss.notRead > 0 || !loss.cutByComma.empty()) {
    Note(kReadingNoteRow, colours::kMessage, ReadingNote(loss, facts));
  }
}

// The marks are the run's: a file read next shows every mark left set, and
// the writer takes them. When the file is not the one read last, the marks
// that stand on its lines were set on another file: how many. Returns 0 for
// the file read last (its marks are the user's own from before F1).
int MarksFromAnotherFile(const StatementList& list, const DownloadFacts& facts) {
  std::string file = facts.path;
  file.push_back('\0');
  file.append(facts.hash.begin(), facts.hash.end());
  const bool another = !ReviewedFile.empty() && file != ReviewedFile;
  ReviewedFile = std::move(file);
  return another ? MarkedLineCount(list) : 0;
}

// F10: "Y" or "y" writes the marked lines. Either way the importer goes back
// to the main program.
void Confirm(const StatementList& list, const DownloadFacts& facts, DownloadFile& file,
             std::int64_t seenImport, const std::vector<bool>& inBook, bool footUsed) {
  const bool additions = rav::cells::Additions();
  if (footUsed) BlankRow(kMarksLeftRow);
  if (additions) {
    BlankRow(kDoneNoteRow);
    Note(kDoneNoteRow, colours::kQuestion, Totals(list, inBook));
  }
  plat::SetColour(colours::kQuestion);
  plat::MoveCursor(24, 10);
  plat::PrintText(TextOf(Text::kConfirmImport));
  const std::string answer = plat::WaitKey();
  if (answer == "Y" || answer == "y") {
    // With no line marked the writer writes nothing, and the import is not
    // recorded.
    const int marked = MarkedLineCount(list);
    const WrittenRows written = WriteCashBookRows(list, marked > 0 ? &facts : nullptr, seenImport);
    ImporterState = state::kBackToMainProgram;
    plat::MoveCursor(24, 5);
    plat::PrintText(TextOf(Text::kDone));
    if (additions) {
      if (written.count > 0) {
        plat::MoveCursor(24, rav::cells::kDoneWords.firstColumn);
        plat::PrintText(FillText(Text::kDoneRows, {FullWidth(written.count)}));
      }
      BlankRow(kKeyNoteRow);
      BlankRow(kDoneNoteRow);
      if (marked == 0) {
        NoteAt(kDoneNoteRow, kDoneNoteColumn, colours::kQuestion, TextOf(Text::kNothingMarked));
      } else if (written.count > 0 && written.inheritedFrom != 0) {
        NoteAt(kDoneNoteRow, kDoneNoteColumn, colours::kQuestion,
               FillText(Text::kInherited, {std::to_string(written.inheritedFrom)}));
      }
      NoteAt(kKeyNoteRow, kDoneNoteColumn, colours::kQuestion, TextOf(Text::kAnyKeyBack));
      if (written.recordError != 0 && !written.importedMeanwhile) {
        BlankRow(kRecordNoteRow);
        NoteAt(kRecordNoteRow, kDoneNoteColumn, colours::kMessage,
               FillText(Text::kNotRecorded, {std::to_string(written.recordError)}));
      }
    }
    // Another session imported the same content since the review: nothing
    // was written, which the done message alone would not tell (said in
    // plain mode too).
    if (written.importedMeanwhile) {
      BlankRow(kRecordNoteRow);
      NoteAt(kRecordNoteRow, kDoneNoteColumn, colours::kMessage,
             FillText(Text::kImportedMeanwhile, {rav::MinutesOf(written.importedMeanwhile->when)}));
    }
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
bool StillTheFileListed(std::int16_t selectedEntry, const std::string& path) {
  const auto slot = static_cast<std::size_t>(selectedEntry);
  if (slot >= SlotHosts.size() || SlotHosts[slot].empty()) return true;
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
  if (rav::cells::Additions()) {
    plat::ShowFunctionKeyHint(rav::cells::kReviewKeyHint.firstRow,
                              rav::cells::kReviewKeyHint.firstColumn, true, true);
  }

  // The chosen file's path, built once: the check, the reading and the
  // record all name the same file.
  const std::string path = ChosenFilePath(selectedEntry);
  if (!StillTheFileListed(selectedEntry, path)) {
    plat::SetColour(colours::kMessage);
    plat::MoveCursor(20, 10);
    plat::PrintText(TextOf(Text::kFileChanged));
    plat::WaitKey();
    ImporterState = state::kChooseFile;  // the chooser lists the directory afresh
    return;
  }

  const bool additions = rav::cells::Additions();
  DownloadReading reading;
  {
    plat::Present();
    std::optional<ProgressLine> progress;
    if (additions)
      progress.emplace(kEarlierImportRow, kNoteColumn, Text::kReadingFile, Text::kBytes);
    plat::WatchReading([&progress](int channel, std::uint64_t bytes) {
      if (channel == kDownloadChannel && progress) progress->Update(bytes);
    });
    const plat::HookHandle unwatch([] { plat::WatchReading({}); });
    reading = file.Read(list, path);
  }
  // What the record and the marks know of the file is what this reading
  // took from it, not a second look at its name.
  const DownloadFacts& facts = reading.facts;
  const bool listFull = reading.restNotRead;
  // The import of the same content the record holds as the review starts:
  // the writer writes nothing when another session has imported it since.
  // With the additions on, the look-up of the hints reads the record the
  // same way just before the review is shown, and its answer is taken; only
  // when that look-up could not read the book or the record is it asked
  // again on its own.
  std::int64_t seenImport = additions ? 0 : LatestImportNow(facts);
  const int marksLeft = MarksFromAnotherFile(list, facts);
  ReviewHints hints;
  bool footUsed = false;  // row 24 holds a note until F10
  if (additions) {
    const std::string incomplete = IncompleteLines(list, kNoteWidth);
    if (listFull) {
      // The list is full; the detail lines behind the 800th were not read.
      const int total = std::max(facts.detailLines, kStatementCapacity + 1);
      Note(kRestNotReadRow, colours::kMessage,
           FillText(Text::kRestNotRead,
                    {std::to_string(total), std::to_string(total - kStatementCapacity)}));
    } else if (LinesRead(list) == 0) {
      Note(kRestNotReadRow, colours::kMessage, TextOf(Text::kNoDetailLines));
    } else if (!incomplete.empty()) {
      Note(kRestNotReadRow, colours::kMessage, incomplete);
    }
    hints = LookUpHints(list, facts);
    seenImport = hints.error == 0 && hints.recordError == 0
                     ? (hints.earlier ? hints.earlier->id : 0)
                     : LatestImportNow(facts);
    DrawNotes(hints, reading.loss, facts);
    if (marksLeft > 0) {
      Note(kMarksLeftRow, colours::kMessage, FillText(Text::kMarksLeft, {FullWidth(marksLeft)}));
      footUsed = true;
    } else if (listFull && !incomplete.empty()) {
      Note(kMarksLeftRow, colours::kMessage, incomplete);
      footUsed = true;
    } else if (const std::string stops = DownStops(list, kNoteWidth); !stops.empty()) {
      Note(kMarksLeftRow, colours::kMessage, stops);
      footUsed = true;
    }
  }

  plat::SetColour(colours::kNormal);
  std::int16_t cursorRow = 0;
  std::int16_t pageTop = 1;
  const std::vector<bool>* inBook = additions ? &hints.inBook : nullptr;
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
      Confirm(list, facts, file, seenImport, hints.inBook, footUsed);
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
