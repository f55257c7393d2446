// The cash-book writer: the marked statement lines as new rows of the
// economic cash book in GENKIN of TOU.DAT.
#pragma once

#include "importer/reader.h"

namespace stmtimp {

// Appends every slot of `list` whose SelectionMarks entry is -1, from slot 1
// up to the first empty slot (or slot 800), numbered on from the last row in
// noidx order (10 in an empty table). The rows of one call land together:
// when anything fails part-way none of them stays, the table is closed and
// the error passes on.
void WriteCashBookRows(const StatementList& list);

}  // namespace stmtimp
