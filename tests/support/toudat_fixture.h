// Data files for tests of the table store and its users.
#pragma once

#include <filesystem>
#include <vector>

#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace testsupport {

// A TOU.DAT in `dir` (made with the data-file tool) holding `rows` in order.
std::filesystem::path MakeDataFile(const std::filesystem::path& dir,
                                   const std::vector<rav::CashBookRow>& rows = {},
                                   const toudat::CreateOptions& options = {});

// Opens the cash book of C:\DATA\TOU.DAT on `channel`.
void OpenCashBook(int channel = rav::kCashBookChannel);

// The current row of a table channel, through RetrieveRow.
rav::CashBookRow CurrentRow(int channel);

// A row of another book than the economic cash book.
rav::CashBookRow OtherBookRow(int no, int month, int day);

}  // namespace testsupport
