#include "importer/book_match.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace stmtimp {
namespace {

namespace sql = plat::isam::sql;

// Description, receipt and payment: what must agree besides the date.
using Entry = std::tuple<std::string, std::int64_t, std::int64_t>;

std::string ColumnBytes(sqlite3_stmt* s, int column) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
  return p == nullptr ? std::string()
                      : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

}  // namespace

std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list) {
  std::vector<bool> inBook(list.size(), false);
  // The lines by date, so that each date is looked up once.
  std::map<std::pair<int, int>, std::map<Entry, std::vector<std::size_t>>> wanted;
  for (std::size_t k = 1; k < list.size() && list[k].lineNo > 0; ++k) {
    const StatementLine& line = list[k];
    wanted[{line.month, line.day}][{std::string(line.description.data(), line.description.size()),
                                    line.receipt.scaled, line.payment.scaled}]
        .push_back(k);
  }
  if (wanted.empty()) return inBook;
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  // TUK and HIN lead the key of genidx: each date is one range of that index.
  sql::Stmt s = sql::Prepare(
      db, "SELECT TEK, NYU, SYU FROM " + table + " WHERE TUK = ?1 AND HIN = ?2 AND GAM = ?3");
  for (auto& [date, entries] : wanted) {
    sqlite3_reset(s.get());
    sqlite3_bind_int(s.get(), 1, date.first);
    sqlite3_bind_int(s.get(), 2, date.second);
    sqlite3_bind_blob(s.get(), 3, rav::kEconomicBook.data(),
                      static_cast<int>(rav::kEconomicBook.size()), SQLITE_STATIC);
    while (sql::Step(db, s.get(), "comparing with the cash book")) {
      const auto it = entries.find({ColumnBytes(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                                    sqlite3_column_int64(s.get(), 2)});
      if (it == entries.end() || it->second.empty()) continue;
      // This row answers for the first line of the file not yet answered for.
      inBook[it->second.front()] = true;
      it->second.erase(it->second.begin());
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
