/*
 * Shows the record of imports kept beside the cash book, lists the rows of one import and undoes
 * it on request. ShowImportHistory opens the book on channel 1, attaches the record to that
 * connection and loads the entries, which must happen in this order; the key loop then draws from
 * a History held in memory. RowsOfImport is the base of it all: it sets the recorded rows against
 * the book, SumsOf totals its answer for the list, and ShowRows prints it line by line.
 * LatestImportSummary takes the same path for the menu on the same channel, so both close the
 * table before they return.
 */
#include "tools/ravmain/history.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tools/ravmain/screen_parts.h"
#include "tools/ravmain/texts.h"

namespace ravmain {

namespace sql = plat::isam::sql;

bool AttachRecordIfThere(sqlite3* db, const std::string& dataDirectory) {
  try {
    rav::AttachRecord(db, rav::RecordFileOf(dataDirectory), false);
  } catch (const plat::DosError& e) {
    // Only the number for a missing file becomes false. Any other error goes on to the caller, so
    // ShowImportHistory reports an unreadable record instead of an empty history.
    if (e.number() == plat::err::kFileNotFound) return false;
    throw;
  }
  return true;
}

std::vector<ImportRow> RowsOfImport(sqlite3* db, const rav::ImportEntry& entry) {
  std::vector<ImportRow> rows;
  // An entry with a fault, or a range that runs backwards such as 7 to 6, gives no rows. SumsOf
  // then counts nothing, and DrawHistory leaves the amounts blank.
  if (!entry.fault.empty() || entry.lastNo < entry.firstNo) return rows;
  // Each number of the range gets its slot before the book is read, so a row that is gone still
  // has a line. The slot is NO - firstNo: in the range 4 to 6, NO 5 is slot 1.
  for (int no = entry.firstNo; no <= entry.lastNo; ++no) {
    rows.push_back({static_cast<std::int16_t>(no), std::nullopt, false});
  }
  const plat::isam::Layout& layout = rav::CashBookLayout();
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  // Several rows may share a NO, and rowid fixes which of them comes first. The bounds in the
  // WHERE clause also keep the slot computed below inside the vector.
  sql::Stmt s = sql::Prepare(db, "SELECT " + sql::ColumnList(layout) + " FROM " + table +
                                     " WHERE NO BETWEEN ?1 AND ?2 ORDER BY NO, rowid");
  sql::BindInt(db, s.get(), 1, entry.firstNo);
  sql::BindInt(db, s.get(), 2, entry.lastNo);
  while (sql::Step(db, s.get(), "reading the rows of an import")) {
    rav::CashBookRecord record{};
    sql::ReadRecord(s.get(), 0, layout, record);
    const rav::CashBookRow row = rav::FromRecord(record);
    ImportRow& at = rows[static_cast<std::size_t>(row.NO - entry.firstNo)];
    // Once the row as written is found, further rows with its NO must not replace it.
    if (at.asWritten) continue;
    const std::size_t i = static_cast<std::size_t>(row.NO - entry.firstNo);
    // The range may cover more numbers than the entry has recorded rows, so the index is tested
    // before the comparison. A row past the recorded ones counts as changed.
    const bool written = i < entry.rows.size() && rav::WrittenByImport(entry, i, record);
    // The first row of a NO is held provisionally and gives way to a match. If NO 5 stands twice,
    // first altered and then as written, the second row ends up in the slot with asWritten set.
    if (written || !at.row) {
      at.row = row;
      at.asWritten = written;
    }
  }
  return rows;
}

// Changed and missing rows are left out of both the amounts and the count, so inBook can be
// compared with the number of recorded rows to tell whether the import is still whole.
ImportSums SumsOf(const std::vector<ImportRow>& rows) {
  ImportSums sums;
  for (const ImportRow& r : rows) {
    if (!r.row || !r.asWritten) continue;
    sums.receipts.scaled += r.row->NYU.scaled;
    sums.payments.scaled += r.row->SYU.scaled;
    ++sums.inBook;
  }
  return sums;
}

namespace {

constexpr int kChannel = 1;
constexpr int kListRows = 15;
constexpr int kFirstListRow = 4;

std::string Money(plat::Currency value) {
  return plat::ScreenModel::FormatPicture("###,###,###", value);
}

std::string Rows(const rav::ImportEntry& e) {
  return std::to_string(e.rows.size()) + TextOf(Text::kRowsFrom) + std::to_string(e.firstNo) +
         TextOf(Text::kRowsTo) + std::to_string(e.lastNo) + TextOf(Text::kRowsEnd);
}

void ShowImport(const rav::ImportEntry& e) {
  At(5, 3, TextOf(Text::kImportedAt));
  plat::PrintText(rav::MinutesOf(e.when));
  At(6, 3, TextOf(Text::kImportedFile));
  plat::PrintText(e.path + TextOf(Text::kSizeBefore) + std::to_string(e.size) +
                  TextOf(Text::kSizeAfter));
  At(7, 3, TextOf(Text::kImportedRows));
  plat::PrintText(Rows(e));
}

void ShowUndoOutcome(const rav::UndoOutcome& outcome) {
  plat::MoveCursor(12, 3);
  switch (outcome.status) {
    case rav::UndoStatus::Undone:
      plat::PrintText(TextOf(Text::kUndone) + Rows(outcome.entry) + TextOf(Text::kUndoneRows));
      return;
    case rav::UndoStatus::NoImports:
    case rav::UndoStatus::NoSuchImport:
      plat::PrintText(TextOf(Text::kNoImportsNothingChanged));
      return;
    case rav::UndoStatus::AlreadyUndone:
      plat::PrintText(TextOf(Text::kAlreadyUndone) + rav::MinutesOf(outcome.entry.undone) +
                      TextOf(Text::kAlreadyUndoneAfter));
      return;
    case rav::UndoStatus::RowsGone:
      plat::PrintText(TextOf(Text::kRowsGone));
      return;
    case rav::UndoStatus::ClaimedByLater:
      plat::PrintText(TextOf(Text::kClaimedByLater) +
                      std::to_string(outcome.later ? outcome.later->id : 0) +
                      TextOf(Text::kClaimedByLaterAfter));
      return;
    case rav::UndoStatus::RecordUnsound:
      plat::PrintText(TextOf(Text::kRecordUnsound));
      return;
    case rav::UndoStatus::RowsChanged: {
      plat::PrintText(TextOf(Text::kRowsChanged));
      std::string rows;
      for (const std::int16_t no : outcome.changed) rows += " " + std::to_string(no);
      At(13, 3, TextOf(Text::kChangedRows));
      plat::PrintText(sjis::FixedWhole(rows, 60));
      return;
    }
  }
}

// sums[i] belongs to imports[i], so the two are filled together in Load. top is the index on the
// first list line, and MoveTo keeps the cursor within the fifteen entries from there.
struct History {
  std::vector<rav::ImportEntry> imports;
  std::vector<ImportSums> sums;
  int top = 0;
  int cursor = 0;
};

void Load(History& h, sqlite3* db) {
  h.imports = rav::Imports(db);
  h.sums.clear();
  for (const rav::ImportEntry& e : h.imports) h.sums.push_back(SumsOf(RowsOfImport(db, e)));
  const int count = static_cast<int>(h.imports.size());
  // With no imports the upper bound would be -1; the inner max makes it 0, because clamp needs a
  // lower bound that is not above the upper one.
  h.cursor = std::clamp(h.cursor, 0, std::max(count - 1, 0));
}

// Scrolls only as far as needed to keep the cursor visible. With 20 imports, a move to index 19
// from top 0 gives top = 19 - 15 + 1 = 5, so indexes 5 to 19 are shown.
void MoveTo(History& h, int i) {
  const int count = static_cast<int>(h.imports.size());
  h.cursor = std::clamp(i, 0, std::max(count - 1, 0));
  if (h.cursor < h.top) h.top = h.cursor;
  if (h.cursor >= h.top + kListRows) h.top = h.cursor - kListRows + 1;
}

void DrawHistory(const History& h) {
  const rav::HandOverBlock& block = rav::HandOver();
  Title(TextOf(Text::kHistoryTitle));
  At(2, 3, TextOf(Text::kUndoData));
  plat::PrintText(block.DataDirectory);
  At(3, 1, TextOf(Text::kHistoryHeader));
  for (int r = 0; r < kListRows && h.top + r < static_cast<int>(h.imports.size()); ++r) {
    const int i = h.top + r;
    const rav::ImportEntry& e = h.imports[static_cast<std::size_t>(i)];
    const ImportSums& s = h.sums[static_cast<std::size_t>(i)];
    if (i == h.cursor) plat::SetColour(0, 7);
    std::string state;
    // The order of the tests matters. An undone import can also have fewer matching rows than it
    // recorded, and would read as changed if that were tested first.
    if (!e.undone.empty()) {
      state = TextOf(Text::kStateUndone);
    } else if (!e.fault.empty()) {
      state = TextOf(Text::kStateUnsound);
    } else if (s.inBook < static_cast<int>(e.rows.size())) {
      state = TextOf(Text::kStateChanged);
    }
    // Amounts cover just the rows still as written: if 2 of 3 rows match, the line shows the sums
    // of those 2 beside the changed state.
    const bool sums = e.undone.empty() && s.inBook > 0;
    At(kFirstListRow + r, 1,
       Number(e.id, 3) + " " + rav::MinutesOf(e.when) + " " +
           Number(static_cast<long long>(e.rows.size()), 4) + " " + Number(e.firstNo, 5) + "-" +
           Padded(std::to_string(e.lastNo), 5, false) + " " +
           (sums ? Money(s.receipts) : std::string(11, ' ')) + " " +
           (sums ? Money(s.payments) : std::string(11, ' ')) + " " + sjis::FixedWhole(state, 10));
    // Ends the highlight set for the cursor line, which would otherwise run on into the lines
    // below.
    plat::SetColour(kNormal);
  }
  if (h.imports.empty()) {
    At(kFirstListRow, 3, TextOf(Text::kNoImports));
  } else {
    const rav::ImportEntry& e = h.imports[static_cast<std::size_t>(h.cursor)];
    At(20, 3, TextOf(Text::kImportedFile));
    plat::PrintText(std::string(sjis::TrimRight(sjis::FixedWhole(e.path, 40))) +
                    TextOf(Text::kSizeBefore) + std::to_string(e.size) + TextOf(Text::kSizeAfter));
    if (!e.undone.empty()) {
      At(21, 3, TextOf(Text::kAlreadyUndone) + rav::MinutesOf(e.undone));
    }
  }
  KeyBar(TextOf(Text::kHistoryKeys));
  plat::MoveCursor(std::nullopt, std::nullopt, 0);
}

void ShowRows(sqlite3* db, const rav::ImportEntry& e) {
  // The book is read once, and scrolling works on this copy.
  const std::vector<ImportRow> rows = RowsOfImport(db, e);
  int top = 0;
  for (;;) {
    Title(TextOf(Text::kImportRowsTitle) + std::to_string(e.id));
    At(2, 3, rav::MinutesOf(e.when) + "  " + sjis::FixedWhole(e.path, 50));
    At(3, 1, TextOf(Text::kImportRowsHeader));
    for (int r = 0; r < 18 && top + r < static_cast<int>(rows.size()); ++r) {
      const ImportRow& ir = rows[static_cast<std::size_t>(top) + static_cast<std::size_t>(r)];
      std::string line = Number(ir.no, 6) + " ";
      if (ir.row) {
        const rav::CashBookRow& row = *ir.row;
        line += Number(row.TUK, 2) + "/" + Number(row.HIN, 2) + " " + std::string(View(row.TEK)) +
                " " + Money(row.NYU) + " " + Money(row.SYU) + " ";
      } else {
        // The blanks stand for date, description and both amounts with their separators, 49
        // columns in all, so that the remark of a missing row lines up with the others.
        line += std::string(5 + 1 + 18 + 1 + 11 + 1 + 11 + 1, ' ');
      }
      line += !ir.row ? TextOf(Text::kRowGone) : ir.asWritten ? "" : TextOf(Text::kRowDiffers);
      At(4 + r, 1, line);
    }
    KeyBar(TextOf(Text::kImportRowsKeys));
    plat::MoveCursor(std::nullopt, std::nullopt, 0);
    const std::string key = plat::WaitKey();
    if (key == plat::key::kDown || key == plat::key::kPageDown) {
      const int step = key == plat::key::kDown ? 1 : 18;
      // The last page stays full: with 20 rows top stops at 2, showing indexes 2 to 19. With 18
      // rows or fewer it stays 0.
      top = std::min(top + step, std::max(static_cast<int>(rows.size()) - 18, 0));
    } else if (key == plat::key::kUp || key == plat::key::kPageUp) {
      top = std::max(top - (key == plat::key::kUp ? 1 : 18), 0);
    } else if (key == plat::key::kEsc || key == plat::key::kEnter) {
      return;
    }
  }
}

// The entry in hand decides whether the question is asked at all; after that UndoImport gets just
// the id, and its status picks the message.
void Undo(sqlite3* db, const rav::ImportEntry& e) {
  DataFileScreen(Text::kUndoTitle, Text::kUndoData);
  ShowImport(e);
  if (!e.undone.empty()) {
    // Undoing twice changes nothing.
    ShowUndoOutcome({rav::UndoStatus::AlreadyUndone, e, {}, std::nullopt});
  } else {
    At(9, 3, TextOf(Text::kUndoWhat));
    KeyBar(TextOf(Text::kUndoKeys));
    const std::string key = plat::WaitKey();
    // Any key but Y leaves at once, with no call to UndoImport and no further key press.
    if (key != "Y" && key != "y") return;
    ShowUndoOutcome(rav::UndoImport(db, e.id));
  }
  KeyBar(TextOf(Text::kBackToHistory));
  plat::WaitKey();
}

}  // namespace

// The line is an extra on the menu, so a store error yields no text instead of a message. The
// inner try lets a failed read of the record still reach CloseTable, while a failed open skips it.
std::optional<std::string> LatestImportSummary(const std::string& dataDirectory) {
  std::optional<std::string> summary;
  try {
    rav::OpenCashBook(dataDirectory + std::string(rav::kDataFileName), kChannel);
    try {
      sqlite3* db = sql::Connection(kChannel);
      if (AttachRecordIfThere(db, dataDirectory)) {
        const std::vector<rav::ImportEntry> imports = rav::Imports(db);
        if (!imports.empty()) {
          const rav::ImportEntry& e = imports.back();
          summary = TextOf(Text::kLatestImport) + rav::MinutesOf(e.when) + " " +
                    std::string(sjis::TrimRight(sjis::FixedWhole(e.path, 40))) + " " + Rows(e) +
                    (e.undone.empty() ? std::string() : " " + TextOf(Text::kStateUndone));
        }
      }
    } catch (const plat::DosError&) {
    }
    plat::isam::CloseTable(kChannel);
  } catch (const plat::DosError&) {
  }
  return summary;
}

void ShowImportHistory() {
  const rav::HandOverBlock& block = rav::HandOver();
  try {
    rav::OpenCashBook(block.DataDirectory + std::string(rav::kDataFileName), kChannel);
    sqlite3* db = sql::Connection(kChannel);
    History h;
    // A failure while the record is attached or loaded gets its own message; errors raised later,
    // in the key loop, are reported as those of the data file by the outer handler.
    try {
      if (AttachRecordIfThere(db, block.DataDirectory)) Load(h, db);
    } catch (const plat::DosError& e) {
      plat::isam::CloseTable(kChannel);
      ShowFailure(Text::kHistoryTitle, Text::kCannotReadRecord, e.number());
      return;
    }
    // Starts on the latest import. With an empty list this passes -1, which MoveTo turns into 0.
    MoveTo(h, static_cast<int>(h.imports.size()) - 1);
    for (;;) {
      DrawHistory(h);
      const std::string key = plat::WaitKey();
      if (key == plat::key::kEsc) break;
      // Without entries there is nothing under the cursor, and without a record file nothing is
      // attached to read from, so every key but ESC only redraws.
      if (h.imports.empty()) continue;
      const rav::ImportEntry& e = h.imports[static_cast<std::size_t>(h.cursor)];
      if (key == plat::key::kDown) {
        MoveTo(h, h.cursor + 1);
      } else if (key == plat::key::kUp) {
        MoveTo(h, h.cursor - 1);
      } else if (key == plat::key::kEnter) {
        ShowRows(db, e);
      } else if (key == "u" || key == "U") {
        Undo(db, e);
        // The undo may have altered both the record and the book, so entries and sums are read
        // again. This replaces the vector e refers into, so e must not be used after it.
        Load(h, db);
      }
    }
  } catch (const plat::DosError& e) {
    plat::isam::CloseTable(kChannel);
    ShowFailure(Text::kHistoryTitle, Text::kCannotReadDataFile, e.number());
    return;
  }
  plat::isam::CloseTable(kChannel);
}

}  // namespace ravmain
