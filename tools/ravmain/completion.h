// Completing the accounts of imported rows: the importer writes each row with
// the department, account and remarks of the book's last row, and the
// bookkeeper fills in the real ones. The rows still waiting are those of
// imports not undone that stand in the book exactly as they were written;
// every other economic row with an account teaches the proposals.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "shared/cashbook.h"
#include "tools/ravmain/suggest.h"

namespace ravmain {

struct CompletionBook {
  std::vector<rav::CashBookRow> waiting;  // in NO order
  AccountHints hints;
};

// One pass over the economic rows of GENKIN on `db` (a connection of the
// open cash book), with the record of imports when it is attached
// (`withRecord`; without it no row waits). Raises the store's errors.
CompletionBook ReadCompletionBook(sqlite3* db, bool withRecord);

// Sets the accounts of the economic row `row` (found by its number, date,
// description and amounts as shown) in one durable commit. False, with
// nothing changed, when no such row, or more than one, stands in the book.
bool SaveAccounts(sqlite3* db, const rav::CashBookRow& row, const Accounts& accounts);

// The screen of the stand-in's menu: fifteen waiting rows at a time, the
// proposals for the row under the cursor, Enter to take the first, 1-3 to
// take one, E to type the accounts, Down to skip, ESC back to the menu.
void CompleteAccounts();

}  // namespace ravmain
