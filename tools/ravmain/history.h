// The history of imports in the stand-in main program: every import the
// record holds, the rows of one of them, and the undo of any import whose
// rows are still its own.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/cashbook.h"
#include "shared/import_log.h"

namespace ravmain {

// Attaches the record of imports beside the data file of `dataDirectory` to
// `db` (a connection of the open cash book). False when there is no record
// file (nothing was imported); raises the error number of a record file that
// cannot be read.
bool AttachRecordIfThere(sqlite3* db, const std::string& dataDirectory);

// The rows of an import as the book holds them now: for each NO of its
// range, the row written then when it is still there as written, else the
// first row of that NO (changed), else none (gone).
struct ImportRow {
  std::int16_t no = 0;
  std::optional<rav::CashBookRow> row;
  bool asWritten = false;
};
std::vector<ImportRow> RowsOfImport(sqlite3* db, const rav::ImportEntry& entry);

// The receipts and payments of the rows of an import still in the book.
struct ImportSums {
  plat::Currency receipts{};
  plat::Currency payments{};
  int inBook = 0;
};
ImportSums SumsOf(const std::vector<ImportRow>& rows);

// The menu's line on the latest import of the record ("最後の取り込み
// 2026/05/04 10:15 A:\JA0504.API 3行（ＮＯ 4 ～ 6）", or that it was undone);
// none when nothing is recorded or the data file cannot be read.
std::optional<std::string> LatestImportSummary(const std::string& dataDirectory);

// The screen of menu item 4: the imports, oldest first, fifteen at a time,
// the cursor on the latest; Enter lists the rows of the import under the
// cursor, U undoes it (on Y), ESC goes back to the menu.
void ShowImportHistory();

}  // namespace ravmain
