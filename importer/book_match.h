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

// By slot (index 0 unused): true when the economic cash book holds a row of
// the line's month, day, 18-byte description, receipt and payment. Matched
// one to one, in file order: two equal lines against one equal row flag the
// first line only. One look-up per date of the list, along genidx.
std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list);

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
