#include "importer/book_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace stmtimp {
namespace {

namespace sql = plat::isam::sql;

// What must agree besides the date: the 18 bytes of the description, then
// receipt and payment (8 bytes each), compared as bytes.
constexpr std::size_t kDescriptionBytes = kDescriptionWidth;
using Key = std::array<char, kDescriptionBytes + 16>;

Key KeyOf(const char* description, std::int64_t receipt, std::int64_t payment) {
  Key key{};
  std::memcpy(key.data(), description, kDescriptionBytes);
  std::memcpy(key.data() + kDescriptionBytes, &receipt, 8);
  std::memcpy(key.data() + kDescriptionBytes + 8, &payment, 8);
  return key;
}

// A line of the statement, by its key; equal keys in file order.
struct Wanted {
  Key key;
  std::size_t slot;
  bool answered = false;
  bool operator<(const Wanted& other) const {
    const int order = std::memcmp(key.data(), other.key.data(), key.size());
    return order != 0 ? order < 0 : slot < other.slot;
  }
};

// The lines of one date, sorted by key; a row of that date answers for the
// first line of its key not yet answered for.
void Answer(std::vector<Wanted>& lines, const Key& key, std::vector<bool>& inBook) {
  const Wanted row{key, 0};
  for (auto it = std::lower_bound(lines.begin(), lines.end(), row);
       it != lines.end() && std::memcmp(it->key.data(), key.data(), key.size()) == 0; ++it) {
    if (it->answered) continue;
    it->answered = true;
    inBook[it->slot] = true;
    return;
  }
}

using Date = std::pair<int, int>;  // month, day

// The day after `d` in index order, as far as a statement can tell: the next
// day, or the first of the next month after the 28th.
bool Adjacent(const Date& d, const Date& next) {
  return (next.first == d.first && next.second == d.second + 1) ||
         (next.first == d.first + 1 && next.second == 1 && d.second >= 28);
}

// From half the year's days on, the pass over the table is taken: along the
// index each row of the statement's dates costs a look-up in the table, about
// twice what the pass over the table costs a row of the book (measured on
// books of 1,000,000 rows, book_match_bench).
constexpr int kTablePassDays = 366 / 2;

// " AND NYU - SYU IN (...)" with the receipt less payment of every line, as
// numbers the program writes; empty (no test) when a line's difference does
// not fit 64 bits. A row equal to a line passes: its difference fits, since
// the line's does.
std::string AmountTest(const StatementList& list) {
  std::vector<std::int64_t> differences;
  for (std::size_t k = 1; k < list.size() && list[k].lineNo > 0; ++k) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(list[k].receipt.scaled, list[k].payment.scaled, &d)) return "";
    differences.push_back(d);
  }
  std::sort(differences.begin(), differences.end());
  differences.erase(std::unique(differences.begin(), differences.end()), differences.end());
  std::string test = " AND NYU - SYU IN (";
  for (std::size_t i = 0; i < differences.size(); ++i) {
    if (i > 0) test += ',';
    test += std::to_string(differences[i]);
  }
  return test + ")";
}

std::int64_t PragmaValue(sqlite3* db, const char* pragma) {
  sql::Stmt s = sql::Prepare(db, std::string("PRAGMA ") + pragma);
  return sql::Step(db, s.get(), "reading the data file's size") ? sqlite3_column_int64(s.get(), 0)
                                                                 : 0;
}

// The page cache sized for the look-up. The pass over the table reads each
// page once, in order: a small cache does. Along the index, the rows of one
// date lie all over the table (a book holds the same dates of many years),
// and a page of the table holds the rows of a few days, so it is read again
// for the next date unless the cache still holds it: the cache takes the
// share of the file the statement's dates make up, twice over for the index's
// own pages, from 1 MiB up to 16 MiB. SQLite takes the memory as the pages
// come, not all at once.
void SizeCache(sqlite3* db, BookPass pass, int days) {
  constexpr std::int64_t kLeastKiB = 1024, kMostKiB = 16384;
  std::int64_t kib = kLeastKiB;
  if (pass == BookPass::kIndex) {
    const std::int64_t fileKiB =
        PragmaValue(db, "page_count") * PragmaValue(db, "page_size") / 1024;
    kib = std::clamp<std::int64_t>(fileKiB * 2 * days / 366, kLeastKiB, kMostKiB);
  }
  sql::Exec(db, "PRAGMA cache_size = -" + std::to_string(kib));
}

}  // namespace

std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list, BookPass pass) {
  std::vector<bool> inBook(list.size(), false);
  // The lines by date, the dates in index order.
  std::map<Date, std::vector<Wanted>> wanted;
  for (std::size_t k = 1; k < list.size() && list[k].lineNo > 0; ++k) {
    const StatementLine& line = list[k];
    wanted[{line.month, line.day}].push_back(
        {KeyOf(line.description.data(), line.receipt.scaled, line.payment.scaled), k});
  }
  if (wanted.empty()) return inBook;
  for (auto& [date, lines] : wanted) std::sort(lines.begin(), lines.end());
  // The common dates straight from a table, the others through the map.
  constexpr int kMonths = 12, kDays = 31;
  std::array<std::vector<Wanted>*, (kMonths + 1) * (kDays + 1)> byDay{};
  for (auto& [date, lines] : wanted) {
    if (date.first >= 1 && date.first <= kMonths && date.second >= 1 && date.second <= kDays) {
      byDay[static_cast<std::size_t>(date.first * (kDays + 1) + date.second)] = &lines;
    }
  }
  const auto linesOf = [&](int month, int day) -> std::vector<Wanted>* {
    if (month >= 1 && month <= kMonths && day >= 1 && day <= kDays) {
      return byDay[static_cast<std::size_t>(month * (kDays + 1) + day)];
    }
    const auto it = wanted.find({month, day});
    return it == wanted.end() ? nullptr : &it->second;
  };

  if (pass == BookPass::kChosen) {
    pass = static_cast<int>(wanted.size()) >= kTablePassDays ? BookPass::kTable : BookPass::kIndex;
  }
  SizeCache(db, pass, static_cast<int>(wanted.size()));
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  // The ranges of dates to read: for the table, the statement's first to its
  // last date; along the index, each run of adjacent dates.
  std::vector<std::pair<Date, Date>> ranges;
  if (pass == BookPass::kTable) {
    ranges.emplace_back(wanted.begin()->first, wanted.rbegin()->first);
  } else {
    for (const auto& entry : wanted) {
      if (!ranges.empty() && Adjacent(ranges.back().second, entry.first)) {
        ranges.back().second = entry.first;
      } else {
        ranges.emplace_back(entry.first, entry.first);
      }
    }
  }
  // TUK and HIN lead the key of genidx: a range of dates is a range of that
  // index, GAM tested in the index before the row is read. Only rows whose
  // receipt less payment is that of a line come back: most rows of a book
  // share no amount with the statement, and handing a row over costs more
  // than testing it.
  // The pass over the table tests the book first: it rules out most rows.
  sql::Stmt s = sql::Prepare(
      db, "SELECT TUK, HIN, TEK, NYU, SYU FROM " + table +
              (pass == BookPass::kTable
                   ? " NOT INDEXED WHERE GAM = ?5 AND (TUK, HIN) BETWEEN (?1, ?2) AND (?3, ?4)"
                   : " WHERE (TUK, HIN) BETWEEN (?1, ?2) AND (?3, ?4) AND GAM = ?5") +
              AmountTest(list));
  for (const auto& [from, to] : ranges) {
    sqlite3_reset(s.get());
    sqlite3_bind_int(s.get(), 1, from.first);
    sqlite3_bind_int(s.get(), 2, from.second);
    sqlite3_bind_int(s.get(), 3, to.first);
    sqlite3_bind_int(s.get(), 4, to.second);
    sqlite3_bind_blob(s.get(), 5, rav::EconomicBook().data(),
                      static_cast<int>(rav::EconomicBook().size()), SQLITE_STATIC);
    while (sql::Step(db, s.get(), "comparing with the cash book")) {
      std::vector<Wanted>* lines =
          linesOf(sqlite3_column_int(s.get(), 0), sqlite3_column_int(s.get(), 1));
      if (lines == nullptr) continue;
      const auto* description = static_cast<const char*>(sqlite3_column_blob(s.get(), 2));
      if (description == nullptr || sqlite3_column_bytes(s.get(), 2) != kDescriptionBytes) continue;
      Answer(*lines,
             KeyOf(description, sqlite3_column_int64(s.get(), 3), sqlite3_column_int64(s.get(), 4)),
             inBook);
    }
  }
  return inBook;
}

ReviewHints LookUpHints(const StatementList& list, const DownloadFacts& facts) {
  namespace isam = plat::isam;
  constexpr int ch = rav::kCashBookChannel;
  ReviewHints hints;
  hints.inBook.assign(list.size(), false);
  try {
    isam::OpenTable(rav::HandOver().DataDirectory + std::string(rav::kDataFileName),
                    rav::kCashBookTable, ch, rav::CashBookLayout());
    try {
      sqlite3* db = sql::Connection(ch);
      hints.inBook = LinesInBook(db, list);
      hints.earlier = rav::LatestImportOf(db, facts.size, facts.hash);
    } catch (...) {
      isam::CloseTable(ch);
      throw;
    }
    isam::CloseTable(ch);
  } catch (const plat::DosError& e) {
    hints = ReviewHints{};
    hints.inBook.assign(list.size(), false);
    hints.error = e.number();
  }
  return hints;
}

}  // namespace stmtimp
