// Every text the importer shows, in one table: the texts of its screens, and
// its reports, notes and progress line. Written once in UTF-8 (texts.cpp),
// converted to Shift-JIS at the first use and kept.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace stmtimp {

enum class Text {
  kEscQuits,     // a report that repeats: ESC leaves it
  kF1Back,       // a report of the import step: F1 goes back to the chooser
  kFileChanged,  // the name chosen now stands for another file, or none
  kMovedUp,      // the directory last left is gone: the chooser shows the one above it
  kReadingFile,  // progress: reading the download file
  kBytes,        // unit of the progress of reading
  kReportGap,    // between a report and the keys it offers
  // Start-up and the program-wide error handler.
  kNoSettingsFile,
  kDiskNotReady,
  kPathNotFound,
  kBadDataFile,
  // The opening screen.
  kOpeningTitle,
  kOpeningIntro1,
  kOpeningIntro2,
  kOpeningIntro3,
  kDataInfoTitle,
  kDirectoryLabel,
  kFiscalYearLabel,
  kYearSuffix,
  kOwnerLabel,
  kOpeningKeys,
  kLastEntryTitle,
  kLastEntryHeader,
  kNoEntryYet,
  kFileFormatNote1,
  kFileFormatNote2,
  // The file chooser and its directory scan.
  kChooserTitle,
  kChooserKeys,
  kChooserTarget,
  kChooserFiscalYear,
  kChooserOwner,
  kEntriesLeftOut,
  kEllipsis,  // in front of the end of a path too long for its box
  kDiskFault,
  kDiskFaultKeys,
  // The import step and its review page.
  kImportKeys,
  kReviewTitle,
  kReviewHeader,
  kRestNotRead,
  kConfirmImport,
  kDone,      // the done message
  kDoneRows,  // behind it: the number of rows written ({})
  // The safeguards of the import; "{}" stands for a value (FillText).
  kNothingMarked,   // Y with no line marked: nothing written
  kMarksLeft,       // marks set on another file stand on {} lines of this one
  kConfirmTotals,   // at F10: lines marked, their receipts and payments, how many show 済
  kInherited,       // after Y: the fields taken over from row NO {}
  kAnyKeyBack,      // after Y: a key goes back
  kNoDetailLines,   // the file holds no detail line
  kIncomplete,      // lines that did not read as a full entry: {}
  kTooFewFields,    // why: fewer fields than an entry has
  kNoAmount,        // why: no amount, or not a number
  kNoMonth,         // why: no month
  kDownStops,       // Down stops in front of the lines without a month: {}
  kLongName,        // the host's name of the entry under the highlight: {}
  kImportedOn,      // the highlighted download's content was imported at {}
  kInBookMark,      // the duplicate hint in a list row
  kInBookNote,      // what the hint means
  kImportedBefore,  // the same file content was imported at {}
  kBookNotChecked,  // the data file could not be read for the hints
  kNotRead,         // detail lines no item took, and why
  kCutByComma,      // detail lines a comma cut short, and their numbers
  kNotReadAndCut,   // both at once, in one row
  kQuoteFault,      // why: a double quote
  kFormFault,       // why: anything else
  // The record of imports beside the data file.
  kNoRecordYet,        // there is no record file: earlier imports not looked up
  kRecordUnreadable,   // the record file cannot be read (error {})
  kImportedMeanwhile,  // another session imported the same content at {}: nothing written
  kNotRecorded,        // the record file cannot be written (error {}): rows written unrecorded
  kCount
};

// The text in Shift-JIS.
const std::string& TextOf(Text id);
// The text with each "{}" replaced, in order, by a value (Shift-JIS).
std::string FillText(Text id, std::initializer_list<std::string_view> values);
// A number in full-width digits (Shift-JIS): 12 gives "１２".
std::string FullWidth(long long number);

}  // namespace stmtimp
