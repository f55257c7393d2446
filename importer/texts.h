// Every text the importer shows, in one table: the texts of its screens, and
// its reports, notes and progress line. Written once in UTF-8 (texts.cpp),
// converted to Shift-JIS at the first use and kept.
#pragma once

#include <string>

namespace stmtimp {

enum class Text {
  kEscQuits,     // a report that repeats: ESC leaves it
  kF1Back,       // a report of the import step: F1 goes back to the chooser
  kFileChanged,  // the name chosen now stands for another file, or none
  kMovedUp,      // the directory last left is gone: the chooser shows the one above it
  kNotListed,    // the directory cannot be listed; its way out is still shown
  kReadingFile,  // progress: reading the download file
  kWalkingBook,  // progress: looking for the last row of the economic cash book
  kBytes,        // unit of the progress of reading
  kRows,         // unit of the progress of the walk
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
  kDiskFault,
  kDiskFaultKeys,
  // The import step and its review page.
  kImportKeys,
  kReviewTitle,
  kReviewHeader,
  kRestNotRead,
  kConfirmImport,
  kImportDone,
  kCount
};

// The text in Shift-JIS.
const std::string& TextOf(Text id);

}  // namespace stmtimp
