// The cash-book writer: the marked statement lines as new rows of the
// economic cash book in GENKIN of TOU.DAT.
#pragma once

#include <cstdint>

#include "importer/download_check.h"
#include "importer/reader.h"

namespace stmtimp {

struct WrittenRows {
  int count = 0;  // rows inserted
  std::int16_t firstNo = 0;
  std::int16_t lastNo = 0;
  std::int16_t inheritedFrom =
      0;  // NO of the last row, whose other fields the rows took; 0: empty table
};

// Appends every slot of `list` whose SelectionMarks entry is kMarked, from slot 1
// up to the first empty slot (or slot 800), numbered on from the last row in
// noidx order (10 in an empty table). The rows of one call land together:
// when anything fails part-way none of them stays, the table is closed and
// the error passes on. When rows are written and `source` (the file they come
// from) is given, the import is recorded in the data file's import record in
// the same transaction: the rows and their record land together or not at all.
WrittenRows WriteCashBookRows(const StatementList& list, const DownloadFacts* source = nullptr);

// The marked slots that hold lines, as the writer walks them.
int MarkedLineCount(const StatementList& list);

}  // namespace stmtimp
