#include "importer/book_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/dos/dos.h"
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

}  // namespace

std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list) {
  std::vector<bool> inBook(list.size(), false);
  // The lines by date, so that each date is looked up once.
  std::map<std::pair<int, int>, std::vector<Wanted>> wanted;
  for (std::size_t k = 1; k < list.size() && list[k].lineNo > 0; ++k) {
    const StatementLine& line = list[k];
    wanted[{line.month, line.day}].push_back(
        {KeyOf(line.description.data(), line.receipt.scaled, line.payment.scaled), k});
  }
  if (wanted.empty()) return inBook;
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  // TUK and HIN lead the key of genidx: each date is one range of that index.
  sql::Stmt s = sql::Prepare(
      db, "SELECT TEK, NYU, SYU FROM " + table + " WHERE TUK = ?1 AND HIN = ?2 AND GAM = ?3");
  for (auto& [date, lines] : wanted) {
    std::sort(lines.begin(), lines.end());
    sqlite3_reset(s.get());
    sqlite3_bind_int(s.get(), 1, date.first);
    sqlite3_bind_int(s.get(), 2, date.second);
    sqlite3_bind_blob(s.get(), 3, rav::EconomicBook().data(),
                      static_cast<int>(rav::EconomicBook().size()), SQLITE_STATIC);
    while (sql::Step(db, s.get(), "comparing with the cash book")) {
      const auto* description = static_cast<const char*>(sqlite3_column_blob(s.get(), 0));
      if (description == nullptr || sqlite3_column_bytes(s.get(), 0) != kDescriptionBytes) continue;
      const Wanted row{
          KeyOf(description, sqlite3_column_int64(s.get(), 1), sqlite3_column_int64(s.get(), 2)),
          0};
      // This row answers for the first line of its kind not yet answered for.
      for (auto it = std::lower_bound(lines.begin(), lines.end(), row);
           it != lines.end() && std::memcmp(it->key.data(), row.key.data(), row.key.size()) == 0;
           ++it) {
        if (it->answered) continue;
        it->answered = true;
        inBook[it->slot] = true;
        break;
      }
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
      // The look-up reads each page of the dates once: a small page cache
      // spares the allocation of a large one on every open.
      sql::Exec(db, "PRAGMA cache_size = -1024");
      hints.inBook = LinesInBook(db, list);
      // The record file is the record's help only: without it the review
      // goes on, and says so.
      try {
        rav::AttachRecord(db, rav::RecordFileOf(rav::HandOver().DataDirectory), false);
        hints.earlier = rav::LatestImportOf(db, facts.size, facts.hash);
      } catch (const plat::DosError& e) {
        hints.recordError = e.number();
      }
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
