// What the review screen tells about the lines before the user marks any:
// which of them the economic cash book already holds, and whether the same
// file was imported before.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <vector>

#include "importer/download_check.h"
#include "importer/reader.h"
#include "shared/import_log.h"

namespace stmtimp {

// How the rows of the statement's dates are read.
enum class BookPass {
  kChosen,  // by the share of the year the statement's dates take (below)
  kIndex,   // along genidx for the rows of the dates, then those rows in table order
  kTable,   // one pass over the table in its own order
};

// By slot (index 0 unused): true when the economic cash book holds a row of
// the line's month, day, 18-byte description, receipt and payment. Matched
// one to one, in file order: two equal lines against one equal row flag the
// first line only. For a statement of a few dates, one range walk along
// genidx for each run of adjacent dates, the dates in index order, gathers
// the numbers of the book's rows of those dates; those rows are then read in
// the table's order, near ones as one range, so that each page is read once.
// A statement whose dates take half the year or more is compared in one pass
// over the table. Either way each page is read once, the look-up sets a
// small page cache on the connection, its statements run in one read
// transaction, and rows whose date and amounts are no line's are ruled out
// inside SQLite (functions the look-up puts on the connection for as long
// as it runs).
std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list,
                              BookPass pass = BookPass::kChosen);

struct ReviewHints {
  std::vector<bool> inBook;                 // LinesInBook, or all false
  std::optional<rav::ImportEntry> earlier;  // the latest import of the same file content
  int error = 0;                            // the error number when the book could not be read
  // The error number when the record of imports beside the book could not
  // be read (53: there is none yet); `earlier` is then unknown.
  int recordError = 0;
};

// Opens GENKIN of the data file on the cash-book channel, looks, and closes
// it again. A failure of the data file does not end the review: the hints
// stay empty and `error` says why.
ReviewHints LookUpHints(const StatementList& list, const DownloadFacts& facts);

}  // namespace stmtimp
