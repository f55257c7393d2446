// The cash-book writer: the marked statement lines as new rows of the
// economic cash book in GENKIN of TOU.DAT.
#pragma once

#include <cstdint>
#include <optional>

#include "importer/download_check.h"
#include "importer/reader.h"
#include "shared/import_log.h"

namespace stmtimp {

struct WrittenRows {
  int count = 0;  // rows inserted
  std::int16_t firstNo = 0;
  std::int16_t lastNo = 0;
  // The record file could not be read or written: the rows are written, the
  // import is not recorded (the error number says why).
  int recordError = 0;
  // Nothing written because, since the review, another session imported
  // the same file content: that import.
  std::optional<rav::ImportEntry> importedMeanwhile;
  std::int16_t inheritedFrom =
      0;  // NO of the last row, whose other fields the rows took; 0: empty table
};

// Appends every slot of `list` whose SelectionMarks entry is kMarked, from slot 1
// up to the first empty slot (or slot 800), numbered on from the last row in
// noidx order (10 in an empty table). The rows of one call land together:
// when anything fails part-way none of them stays, the table is closed and
// the error passes on.
//
// When `source` (the file the rows come from) is given, the import is
// recorded in the record file beside TOU.DAT (made when missing) in the same
// commit across both files: the rows and their record land together or not
// at all. Inside that transaction the record is asked again whether the same
// content was imported: when an import newer than `seenImport` (the ID of the
// latest import of it that the review showed, 0 for none) is there, another
// session has imported the file meanwhile and nothing is written. A record
// file that cannot be read or written does not stop the import: the rows are
// written without it, and `recordError` says so. One that another program
// keeps locked past the busy wait is 75, as a locked data file is: going on
// without it there would let a second session write what the first one is
// writing.
WrittenRows WriteCashBookRows(const StatementList& list, const DownloadFacts* source = nullptr,
                              std::int64_t seenImport = 0);

// The ID of the latest import of the file's content that the record holds
// now (0 for none, also when the record cannot be read): taken when the
// review is shown, whatever the review shows of it, and given to
// WriteCashBookRows as `seenImport`.
std::int64_t LatestImportNow(const DownloadFacts& facts);

// The marked slots that hold lines, as the writer walks them.
int MarkedLineCount(const StatementList& list);

}  // namespace stmtimp
