/*
 * Lets the user give accounts to cash-book rows that an import wrote and nobody has changed since.
 * ReadCompletionBook sorts the rows of one book into those still waiting and those whose accounts
 * teach the proposals. CompleteAccounts then draws, waits for a key and acts on it until ESC. Each
 * accepted choice goes through Take, which saves it at once in a transaction of its own and then
 * feeds it back into the proposals. The Screen holds the state of the visit; its lists run
 * parallel to the waiting rows and must keep the same length.
 */
#include "tools/ravmain/completion.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/import_log.h"
#include "tools/ravmain/history.h"
#include "tools/ravmain/screen_parts.h"
#include "tools/ravmain/texts.h"

namespace ravmain {
namespace {

namespace sql = plat::isam::sql;

constexpr int kChannel = 1;
// The screen's rows must not overlap: the list takes 4 to 18, the label 19, the three proposals 20
// to 22 and the status 23. A longer list or more proposals means moving the rest.
constexpr int kListRows = 15;
constexpr int kFirstListRow = 4;
constexpr int kFirstProposalRow = 20;
constexpr int kStatusRow = 23;
constexpr std::size_t kProposals = 3;

// NO -> the import (not undone) and the place in it of the row written
// under that NO; a later import's rows stand for their NOs.
struct Written {
  // Points into the vector of imports, which must outlive the map and not be changed while it is
  // in use.
  const rav::ImportEntry* entry;
  std::size_t i;
};
std::unordered_map<std::int16_t, Written> WrittenRows(
    const std::vector<rav::ImportEntry>& imports) {
  std::unordered_map<std::int16_t, Written> written;
  for (const rav::ImportEntry& e : imports) {
    // An import that was undone or is marked with a fault claims no rows, so its NOs stay with
    // whichever other import wrote them.
    if (!e.undone.empty() || !e.fault.empty()) continue;
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
      // Assignment, not insertion, lets the later entry win: if one import covers NO 120 to 122
      // and the next begins at 121, then 121 and 122 belong to the second.
      written[static_cast<std::int16_t>(e.firstNo + static_cast<int>(i))] = {&e, i};
    }
  }
  return written;
}

template <std::size_t N>
std::span<const std::uint8_t> Bytes(const std::array<char, N>& field) {
  // Covers all N bytes, padding included, and only borrows them: the field must live until the
  // bytes have been used.
  return {reinterpret_cast<const std::uint8_t*>(field.data()), N};
}

}  // namespace

// Without the import record no row can be known as imported, so nothing waits and the rows with an
// account only serve as hints.
CompletionBook ReadCompletionBook(sqlite3* db, bool withRecord) {
  CompletionBook book;
  const std::vector<rav::ImportEntry> imports =
      withRecord ? rav::Imports(db) : std::vector<rav::ImportEntry>{};
  const std::unordered_map<std::int16_t, Written> written = WrittenRows(imports);
  const plat::isam::Layout& layout = rav::CashBookLayout();
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  sql::Stmt s =
      sql::Prepare(db, "SELECT " + sql::ColumnList(layout) + " FROM " + table + " WHERE GAM = ?1");
  const std::string_view economic = rav::EconomicBook();
  sql::BindBlob(db, s.get(), 1,
                {reinterpret_cast<const std::uint8_t*>(economic.data()), economic.size()});
  while (sql::Step(db, s.get(), "reading the cash book")) {
    rav::CashBookRecord record{};
    sql::ReadRecord(s.get(), 0, layout, record);
    const rav::CashBookRow row = rav::FromRecord(record);
    const auto it = written.find(row.NO);
    // The NO alone is not enough: the row must still be as the import wrote it. One that was
    // changed since is treated like any other row and teaches the hints if it has an account.
    if (it != written.end() && rav::UnchangedSinceImport(*it->second.entry, it->second.i, record)) {
      book.waiting.push_back(row);
    } else if (HasAccount(row)) {
      book.hints.Learn(row);
    }
  }
  // The query asks for no order, so the rows are sorted here; rows with equal NO stay in the order
  // read.
  std::stable_sort(
      book.waiting.begin(), book.waiting.end(),
      [](const rav::CashBookRow& a, const rav::CashBookRow& b) { return a.NO < b.NO; });
  return book;
}

// Writes only if the row still holds the values it was read with; the WHERE clause compares them.
// Returns false, with nothing changed, when the row was altered or removed meanwhile, and raises
// on a database error.
bool SaveAccounts(sqlite3* db, const rav::CashBookRow& row, const Accounts& accounts) {
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  // IMMEDIATE takes the write lock at the start, so no other connection can write between the
  // comparison and the commit.
  sql::Exec(db, "BEGIN IMMEDIATE");
  try {
    sql::Stmt s = sql::Prepare(db, "UPDATE " + table +
                                       " SET BUM = ?1, KAM = ?2, KAN = ?3"
                                       " WHERE NO = ?4 AND TUK = ?5 AND HIN = ?6 AND TEK = ?7"
                                       " AND NYU = ?8 AND SYU = ?9 AND GAM = ?10");
    sql::BindInt(db, s.get(), 1, accounts.BUM);
    sql::BindBlob(db, s.get(), 2, Bytes(accounts.KAM));
    sql::BindBlob(db, s.get(), 3, Bytes(accounts.KAN));
    sql::BindInt(db, s.get(), 4, row.NO);
    sql::BindInt(db, s.get(), 5, row.TUK);
    sql::BindInt(db, s.get(), 6, row.HIN);
    sql::BindBlob(db, s.get(), 7, Bytes(row.TEK));
    sql::BindInt(db, s.get(), 8, row.NYU.scaled);
    sql::BindInt(db, s.get(), 9, row.SYU.scaled);
    sql::BindBlob(db, s.get(), 10, Bytes(row.GAM));
    sql::Step(db, s.get(), "completing a row's accounts");
    // Exactly one row must match. None means it changed elsewhere; several would mean that the
    // values do not single out a row, and all of them are rolled back.
    if (sqlite3_changes(db) != 1) {
      sql::Exec(db, "ROLLBACK");
      return false;
    }
    sql::Exec(db, "COMMIT");
  } catch (...) {
    // SQLite ends the transaction itself on some errors, and then there is nothing to roll back.
    // The plain sqlite3_exec is used because it does not raise, so the first error is the one
    // passed on.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return true;
}

namespace {

std::string AccountsText(const Accounts& a) {
  return Number(a.BUM, 3) + " " + std::string(View(a.KAM)) + " " + std::string(View(a.KAN));
}

std::string Amount(const rav::CashBookRow& row) {
  // A row whose SYU is not above zero is shown by its NYU with the receipt mark, even when that is
  // zero too.
  const plat::Currency amount = row.SYU.scaled > 0 ? row.SYU : row.NYU;
  return plat::ScreenModel::FormatPicture("###,###,###", amount) + " " +
         (row.SYU.scaled > 0 ? TextOf(Text::kPaymentMark) : TextOf(Text::kReceiptMark));
}

// What the screen shows and where the cursor stands.
struct Screen {
  CompletionBook book;
  std::vector<bool> done;  // completed in this visit, by position in book.waiting
  std::vector<std::vector<Suggestion>> proposals;  // worked out when first shown
  int top = 0;
  int cursor = 0;  // index into book.waiting
  std::string status;

  // An empty list stands for "not worked out yet", so a row without proposals is asked about again
  // each time. The index must be that of a waiting row; callers keep away when there are none. The
  // reference loses its contents when Take clears the lists.
  const std::vector<Suggestion>& ProposalsFor(int i) {
    if (proposals[static_cast<std::size_t>(i)].empty()) {
      proposals[static_cast<std::size_t>(i)] =
          book.hints.For(book.waiting[static_cast<std::size_t>(i)], kProposals);
    }
    return proposals[static_cast<std::size_t>(i)];
  }
};

void DrawList(Screen& sc) {
  Title(TextOf(Text::kCompleteTitle));
  At(3, 1, TextOf(Text::kCompleteHeader));
  const int count = static_cast<int>(sc.book.waiting.size());
  for (int r = 0; r < kListRows && sc.top + r < count; ++r) {
    const int i = sc.top + r;
    const rav::CashBookRow& row = sc.book.waiting[static_cast<std::size_t>(i)];
    plat::SetColour(kNormal);
    At(kFirstListRow + r, 1, sc.done[static_cast<std::size_t>(i)] ? TextOf(Text::kDoneMark) : "  ");
    // Set after the done mark is printed, so only the text of the row is highlighted, not the
    // mark.
    if (i == sc.cursor) plat::SetColour(0, 7);
    plat::PrintText(Number(row.NO, 5) + " " + Number(row.TUK, 2) + "/" + Number(row.HIN, 2) + " " +
                    std::string(View(row.TEK)) + " " + Amount(row) + " " +
                    (sc.done[static_cast<std::size_t>(i)] ? AccountsText(AccountsOf(row))
                                                          : std::string(20, ' ')));
    plat::SetColour(kNormal);
  }
  if (count == 0) {
    At(kFirstListRow, 3, TextOf(Text::kNothingToComplete));
  } else {
    At(kFirstProposalRow - 1, 1, TextOf(Text::kProposalsLabel));
    const std::vector<Suggestion>& proposals = sc.ProposalsFor(sc.cursor);
    if (proposals.empty()) At(kFirstProposalRow, 3, TextOf(Text::kNoProposal));
    for (std::size_t k = 0; k < proposals.size(); ++k) {
      const Suggestion& p = proposals[k];
      At(kFirstProposalRow + static_cast<int>(k), 3,
         std::to_string(k + 1) + " " + AccountsText(p.accounts) + "  " + std::to_string(p.uses) +
             TextOf(p.sameDescription ? Text::kUsesSame : Text::kUsesSimilar));
    }
  }
  if (!sc.status.empty()) {
    plat::SetColour(kMessage);
    At(kStatusRow, 3, sc.status);
    plat::SetColour(kNormal);
  }
  KeyBar(TextOf(Text::kCompleteKeys));
  plat::MoveCursor(std::nullopt, std::nullopt, 0);
}

void MoveTo(Screen& sc, int i) {
  const int count = static_cast<int>(sc.book.waiting.size());
  // The inner max keeps the upper bound at 0 for an empty list, since clamp needs its bounds in
  // order.
  sc.cursor = std::clamp(i, 0, std::max(count - 1, 0));
  if (sc.cursor < sc.top) sc.top = sc.cursor;
  // Scrolls just far enough: moving to row 15 with top 0 makes top 1, and rows 1 to 15 are shown.
  if (sc.cursor >= sc.top + kListRows) sc.top = sc.cursor - kListRows + 1;
}

// A line typed at the status row: printable keys up to `width` bytes,
// Backspace, Enter to take it, ESC to give up (nothing).
std::optional<std::string> TypeField(std::string_view label, std::string value, std::size_t width) {
  for (;;) {
    plat::SetColour(kMessage);
    At(kStatusRow, 3, sjis::FixedWhole(std::string(label) + value, 70));
    plat::SetColour(kNormal);
    const std::string key = plat::WaitKey();
    if (key == plat::key::kEsc) return std::nullopt;
    if (key == plat::key::kEnter) return value;
    if (key == "\b" || key == "\x7f") {
      if (!value.empty()) {
        // Back over the last whole character.
        std::size_t last = 0;
        // Goes forward from the start because Shift-JIS cannot be read backwards: the last byte
        // alone does not tell whether it is a character or the second half of one.
        for (std::size_t at = 0; at < value.size(); at += sjis::CharLength(value, at)) last = at;
        value.resize(last);
      }
      continue;
    }
    if (key.empty() || key[0] == '\0' || static_cast<unsigned char>(key[0]) < 0x20) continue;
    // A key may bring a double-byte character. If it does not fit it is dropped whole, so the
    // value never ends in half a character.
    if (value.size() + key.size() <= width) value += key;
  }
}

// A text field as typed: up to its first zero byte, without trailing blanks.
template <std::size_t N>
std::string Typed(const std::array<char, N>& field) {
  std::string_view v = View(field);
  // Without a zero byte find gives npos, and substr then keeps the whole field.
  v = v.substr(0, v.find('\0'));
  return std::string(sjis::TrimRight(v));
}

// Asks for the three fields in turn, starting from the given values. Nothing comes back either on
// ESC at any of them or on a department that is not a number in range; the caller shows the same
// message for both.
std::optional<Accounts> TypeAccounts(const Accounts& start) {
  // Nothing to start from: an empty field, not a 0 to type behind.
  const bool none = start == Accounts{};
  const auto dept =
      TypeField(TextOf(Text::kTypeDepartment), none ? "" : std::to_string(start.BUM), 5);
  if (!dept) return std::nullopt;
  int bum = 0;
  if (!dept->empty()) {
    const auto [end, ec] = std::from_chars(dept->data(), dept->data() + dept->size(), bum);
    // The whole text must be digits, so "12x" is refused. Five places allow up to 99999, but the
    // field is a 16-bit number, hence the bound of 32767. An empty field stays 0.
    if (ec != std::errc() || end != dept->data() + dept->size() || bum < 0 || bum > 32767) {
      return std::nullopt;
    }
  }
  // The widths 3 and 12 are the byte sizes of the fields built below; change them together.
  const auto code = TypeField(TextOf(Text::kTypeAccount), Typed(start.KAM), 3);
  if (!code) return std::nullopt;
  const auto name = TypeField(TextOf(Text::kTypeAccountName), Typed(start.KAN), 12);
  if (!name) return std::nullopt;
  return Accounts{static_cast<std::int16_t>(bum), FixedField<3>(*code), FixedField<12>(*name)};
}

void Take(Screen& sc, sqlite3* db, const Accounts& accounts) {
  rav::CashBookRow& row = sc.book.waiting[static_cast<std::size_t>(sc.cursor)];
  // Saved before the row in memory is touched, because SaveAccounts needs it as it was read. On
  // failure the row stays unfinished and the cursor stays on it.
  if (!SaveAccounts(db, row, accounts)) {
    sc.status = TextOf(Text::kRowChangedElsewhere);
    return;
  }
  row.BUM = accounts.BUM;
  row.KAM = accounts.KAM;
  row.KAN = accounts.KAN;
  sc.done[static_cast<std::size_t>(sc.cursor)] = true;
  // What was just taken teaches the rows below.
  sc.book.hints.Learn(row);
  // The proposals of all rows are dropped, to be worked out again with the new hint when shown.
  // `accounts` may refer into one of these lists, so it must not be read after this line.
  std::fill(sc.proposals.begin(), sc.proposals.end(), std::vector<Suggestion>{});
  sc.status = TextOf(Text::kSaved);
  MoveTo(sc, sc.cursor + 1);
}

}  // namespace

void CompleteAccounts() {
  const rav::HandOverBlock& block = rav::HandOver();
  try {
    rav::OpenCashBook(block.DataDirectory + std::string(rav::kDataFileName), kChannel);
    sqlite3* db = sql::Connection(kChannel);
    Screen sc;
    // Whether the import record could be attached decides if there can be any waiting rows.
    sc.book = ReadCompletionBook(db, AttachRecordIfThere(db, block.DataDirectory));
    // Both lists get their length from the rows just read; the drawing and Take index them without
    // a check.
    sc.done.assign(sc.book.waiting.size(), false);
    sc.proposals.assign(sc.book.waiting.size(), {});
    const bool any = !sc.book.waiting.empty();
    for (;;) {
      DrawList(sc);
      const std::string key = plat::WaitKey();
      // Cleared after the key, not before the drawing, so a message stays on the screen until the
      // next key.
      sc.status.clear();
      if (key == plat::key::kEsc) break;
      // With no waiting row only ESC does anything; the other keys would index empty lists.
      if (!any) continue;
      if (key == plat::key::kDown) {
        MoveTo(sc, sc.cursor + 1);
      } else if (key == plat::key::kUp) {
        MoveTo(sc, sc.cursor - 1);
      } else if (key == plat::key::kEnter || key == "1" || key == "2" || key == "3") {
        // Enter takes the first proposal, the same as "1"; "3" gives index 2, which is refused
        // below when there are fewer.
        const std::size_t k = key == plat::key::kEnter ? 0 : static_cast<std::size_t>(key[0] - '1');
        const std::vector<Suggestion>& proposals = sc.ProposalsFor(sc.cursor);
        if (k < proposals.size()) {
          Take(sc, db, proposals[k].accounts);
        } else {
          sc.status = TextOf(proposals.empty() ? Text::kNoProposal : Text::kNoSuchProposal);
        }
      } else if (key == "e" || key == "E") {
        const std::vector<Suggestion>& proposals = sc.ProposalsFor(sc.cursor);
        // Typing begins from the best proposal if there is one, so a small correction does not
        // mean typing all three fields.
        const Accounts start = proposals.empty() ? Accounts{} : proposals.front().accounts;
        if (const std::optional<Accounts> typed = TypeAccounts(start)) {
          Take(sc, db, *typed);
        } else {
          sc.status = TextOf(Text::kNotChanged);
        }
      }
    }
  } catch (const plat::DosError& e) {
    // The table is closed before the failure is shown. Rows taken earlier in the visit are already
    // committed and stay saved.
    plat::isam::CloseTable(kChannel);
    ShowFailure(Text::kCompleteTitle, Text::kCannotReadDataFile, e.number());
    return;
  }
  plat::isam::CloseTable(kChannel);
}

}  // namespace ravmain
