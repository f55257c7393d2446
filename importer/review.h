// The review page of the import step: fifteen statement lines with their marks.
#pragma once

#include <cstdint>
#include <vector>

#include "importer/reader.h"

namespace stmtimp {

inline constexpr int kPageRows = 15;
// pageTop grows only while below this, so the last list row can reach slot 800.
inline constexpr int kPageTopLimit = kStatementCapacity - kPageRows + 1;  // 786

// Draws the title, the column header and the list rows 0 to 14 (screen rows
// 4 to 18) showing the slots pageTop to pageTop + 14, the cursor line
// (pageTop + cursorRow) highlighted, "*" in column 11 for a marked slot, and
// "済" in columns 64 and 65 for a slot `inBook` flags (by slot; none when
// not given).
void DrawReviewPage(const StatementList& list, std::int16_t cursorRow, std::int16_t pageTop,
                    const std::vector<bool>* inBook = nullptr);

}  // namespace stmtimp
