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
  kIndex,   // along genidx, one range per run of adjacent dates
  kTable,   // one pass over the table in its own order
};

// By slot (index 0 unused): true when the economic cash book holds a row of
// the line's month, day, 18-byte description, receipt and payment. Matched
// one to one, in file order: two equal lines against one equal row flag the
// first line only. A statement of a few dates is looked up along genidx, the
// dates in index order, one range walk for each run of adjacent dates; one
// whose dates take much of the year is compared in one pass over the table,
// which reads each page once and in order, where the index would look up
// most rows of the table one by one.
std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list,
                              BookPass pass = BookPass::kChosen);

struct ReviewHints {
  std::vector<bool> inBook;                 // LinesInBook, or all false
  std::optional<rav::ImportEntry> earlier;  // the latest import of the same file content
  int error = 0;                            // the error number when the book could not be read
};

// Opens GENKIN of the data file on the cash-book channel, looks, and closes
// it again. A failure of the data file does not end the review: the hints
// stay empty and `error` says why.
ReviewHints LookUpHints(const StatementList& list, const DownloadFacts& facts);

}  // namespace stmtimp
