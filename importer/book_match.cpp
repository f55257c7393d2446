#include "importer/book_match.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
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

// From half the year's days on, the pass over the table is taken: by then the
// walks along the index and the ranges of the table they lead to cost more
// than reading the whole table (at half to two thirds of the year on books
// of 1,000,000 rows, book_match_bench).
constexpr int kTablePassDays = 366 / 2;

// The month, day, receipt and payment of the statement's lines, for SQLite
// to rule out rows inside the engine: handing a row over costs more than
// testing it, and most rows of a book share no date and amounts with any
// line. A hash set of 800 entries (below), asked through a function of the
// connection's own, costs a fraction of an IN list, whose every probe is a
// search of a b-tree (and which SQLite builds again each time a statement
// runs). TUK and HIN are taken as the comparison below takes them.
struct Amounts {
  int month;
  int day;
  std::int64_t receipt;
  std::int64_t payment;
  bool operator==(const Amounts&) const = default;
};
struct AmountsHash {
  std::size_t operator()(const Amounts& a) const {
    std::uint64_t h = static_cast<std::uint64_t>(a.receipt) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(a.payment) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(static_cast<unsigned>(a.month) << 8 ^
                                    static_cast<unsigned>(a.day)) *
         0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
// Open addressing in a table of four times the lines or more, a power of
// two: most rows are no line's, and a miss then mostly ends at the first
// slot, where std::unordered_set divides and follows a bucket's list (in a
// pass over the table it is asked for two in three of 1,000,000 rows).
class LineAmounts {
 public:
  explicit LineAmounts(std::size_t lines)
      : slots_(std::bit_ceil(std::max<std::size_t>(16, 4 * lines))) {}
  void insert(const Amounts& a) {
    for (std::size_t at = AmountsHash{}(a);; ++at) {
      Slot& slot = slots_[at & (slots_.size() - 1)];
      if (slot.used && slot.amounts == a) return;
      if (!slot.used) {
        slot = {a, true};
        return;
      }
    }
  }
  bool contains(const Amounts& a) const {
    for (std::size_t at = AmountsHash{}(a);; ++at) {
      const Slot& slot = slots_[at & (slots_.size() - 1)];
      if (!slot.used) return false;
      if (slot.amounts == a) return true;
    }
  }

 private:
  struct Slot {
    Amounts amounts;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

// The test, by name in the look-up's SQL: true when a line has the row's
// month, day, receipt and payment.
constexpr const char* kLineTest = "stmtimp_line";

void LineTest(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* lines = static_cast<const LineAmounts*>(sqlite3_user_data(context));
  const Amounts row{sqlite3_value_int(args[0]), sqlite3_value_int(args[1]),
                    sqlite3_value_int64(args[2]), sqlite3_value_int64(args[3])};
  sqlite3_result_int(context, lines->contains(row) ? 1 : 0);
}

// The row numbers the walk along genidx gathers, taken by a function of the
// connection's own in the walk's WHERE: handing each row back through
// sqlite3_step costs several times a call of the function.
constexpr const char* kTakeRow = "stmtimp_take";

void TakeRow(sqlite3_context* context, int, sqlite3_value** args);

// True for a row the walk found, by its number.
constexpr const char* kTakenRow = "stmtimp_taken";

void TakenRow(sqlite3_context* context, int, sqlite3_value** args);

// A function on the connection for as long as the look-up runs; it is taken
// off again before what it reads or fills goes. Only the look-up's own statements
// can call it (SQLITE_DIRECTONLY: never a view, trigger or index of the
// file).
class FunctionOn {
 public:
  using Call = void (*)(sqlite3_context*, int, sqlite3_value**);
  FunctionOn(sqlite3* db, const char* name, int args, int flags, void* data, Call call)
      : db_(db), name_(name), args_(args) {
    const int rc =
        sqlite3_create_function_v2(db, name, args, SQLITE_UTF8 | SQLITE_DIRECTONLY | flags, data,
                                   call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sql::RaiseFor(db, rc, "comparing with the cash book");
  }
  ~FunctionOn() {
    sqlite3_create_function_v2(db_, name_, args_, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
  }
  FunctionOn(const FunctionOn&) = delete;
  FunctionOn& operator=(const FunctionOn&) = delete;

 private:
  sqlite3* db_;
  const char* name_;
  int args_;
};

// One read transaction around the look-up's statements: outside one, each
// statement takes the file's lock, looks for a journal left behind (a path
// walk) and reads the file's header again, once for each of the few hundred
// ranges of the table a month's statement reads.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db), open_(sqlite3_get_autocommit(db) != 0) {
    if (open_) sql::Exec(db_, "BEGIN");
  }
  ~ReadTransaction() {
    if (open_ && sqlite3_get_autocommit(db_) == 0) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  void End() {
    if (open_) sql::Exec(db_, "COMMIT");
    open_ = false;
  }

 private:
  sqlite3* db_;
  bool open_;
};

// The row numbers the walk along genidx found: the table's ranges to read,
// in its order, each taking in the numbers no more than kNear past the one
// before, and a test of whether a row of those ranges is one of them (the
// other rows of a range are passed over on their number alone, without
// reading their fields). Numbers that lie close together, as the rows of a
// book's dates do, are kept as a bitmap over their span, put in order in one
// pass; others are sorted.
using RowRange = std::pair<std::int64_t, std::int64_t>;
constexpr std::int64_t kNear = 64;  // about the rows of two pages

class RowSet {
 public:
  std::vector<std::int64_t>& Found() { return numbers_; }

  // Once the walk is done.
  void Settle() {
    if (numbers_.empty()) return;
    const auto [low, high] = std::minmax_element(numbers_.begin(), numbers_.end());
    first_ = *low;
    // The span in 64-bit words, without overflow for any numbers.
    const std::uint64_t words =
        (static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(first_)) / 64 + 1;
    // No larger than the numbers themselves (one in 64 or more of the span).
    if (words > numbers_.size() + 64) {
      std::sort(numbers_.begin(), numbers_.end());
      for (const std::int64_t id : numbers_) Add(id);
      return;
    }
    bits_.assign(words, 0);
    for (const std::int64_t id : numbers_) {
      const auto at = static_cast<std::uint64_t>(id - first_);
      bits_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
    std::vector<std::int64_t>().swap(numbers_);
    for (std::size_t w = 0; w < bits_.size(); ++w) {
      for (std::uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        Add(first_ + static_cast<std::int64_t>(w * 64) + std::countr_zero(word));
      }
    }
  }

  const std::vector<RowRange>& Ranges() const { return ranges_; }

  bool Contains(std::int64_t id) const {
    if (bits_.empty()) return std::binary_search(numbers_.begin(), numbers_.end(), id);
    if (id < first_) return false;
    const auto at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(first_);
    return at / 64 < bits_.size() && ((bits_[at / 64] >> (at % 64)) & 1) != 0;
  }

 private:
  // The next number in order.
  void Add(std::int64_t id) {
    if (!ranges_.empty() &&
        static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(ranges_.back().second) <=
            static_cast<std::uint64_t>(kNear)) {
      ranges_.back().second = id;
    } else {
      ranges_.emplace_back(id, id);
    }
  }

  std::vector<std::int64_t> numbers_;  // as the walk found them; sorted when no bitmap is kept
  std::vector<std::uint64_t> bits_;    // over first_ on, when not empty
  std::int64_t first_ = 0;
  std::vector<RowRange> ranges_;
};

void TakeRow(sqlite3_context* context, int, sqlite3_value** args) {
  // Called from inside SQLite, which no exception may pass through.
  try {
    static_cast<RowSet*>(sqlite3_user_data(context))
        ->Found()
        .push_back(sqlite3_value_int64(args[0]));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_int(context, 0);
}

void TakenRow(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* rows = static_cast<const RowSet*>(sqlite3_user_data(context));
  sqlite3_result_int(context, rows->Contains(sqlite3_value_int64(args[0])) ? 1 : 0);
}

std::vector<bool> CompareWithBook(sqlite3* db, const StatementList& list, BookPass pass) {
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
  LineAmounts amounts(list.size());
  for (std::size_t k = 1; k < list.size() && list[k].lineNo > 0; ++k) {
    const StatementLine& line = list[k];
    amounts.insert({line.month, line.day, line.receipt.scaled, line.payment.scaled});
  }
  // Before the statements: the functions outlive them.
  const FunctionOn lineTest(db, kLineTest, 4, SQLITE_DETERMINISTIC, &amounts, LineTest);
  RowSet rowids;
  const FunctionOn takeRow(db, kTakeRow, 1, 0, &rowids, TakeRow);
  const FunctionOn takenRow(db, kTakenRow, 1, 0, &rowids, TakenRow);
  // The common dates straight from a table, the others through the map.
  constexpr int kMonths = 12, kDays = 31;
  const auto dayIndex = [](int month, int day) {
    return static_cast<std::size_t>(month) * (kDays + 1) + static_cast<std::size_t>(day);
  };
  std::array<std::vector<Wanted>*, dayIndex(kMonths + 1, 0)> byDay{};
  for (auto& [date, lines] : wanted) {
    if (date.first >= 1 && date.first <= kMonths && date.second >= 1 && date.second <= kDays) {
      byDay[dayIndex(date.first, date.second)] = &lines;
    }
  }
  const auto linesOf = [&](int month, int day) -> std::vector<Wanted>* {
    if (month >= 1 && month <= kMonths && day >= 1 && day <= kDays) {
      return byDay[dayIndex(month, day)];
    }
    const auto it = wanted.find({month, day});
    return it == wanted.end() ? nullptr : &it->second;
  };

  if (pass == BookPass::kChosen) {
    pass = static_cast<int>(wanted.size()) >= kTablePassDays ? BookPass::kTable : BookPass::kIndex;
  }
  // Each page is read once, in order (below): a small page cache does.
  sql::Exec(db, "PRAGMA cache_size = -1024");
  const std::string table = sql::Quoted(rav::kCashBookTable, plat::err::kTableNotFound);
  const auto compare = [&](sqlite3_stmt* st) {
    while (sql::Step(db, st, "comparing with the cash book")) {
      std::vector<Wanted>* lines = linesOf(sqlite3_column_int(st, 0), sqlite3_column_int(st, 1));
      if (lines == nullptr) continue;
      const auto* description = static_cast<const char*>(sqlite3_column_blob(st, 2));
      if (description == nullptr || sqlite3_column_bytes(st, 2) != kDescriptionBytes) continue;
      Answer(*lines, KeyOf(description, sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4)),
             inBook);
    }
  };
  const auto bindBook = [](sqlite3_stmt* st, int param) {
    sqlite3_bind_blob(st, param, rav::EconomicBook().data(),
                      static_cast<int>(rav::EconomicBook().size()), SQLITE_STATIC);
  };
  const auto bindDates = [](sqlite3_stmt* st, int param, const Date& from, const Date& to) {
    sqlite3_bind_int(st, param, from.first);
    sqlite3_bind_int(st, param + 1, from.second);
    sqlite3_bind_int(st, param + 2, to.first);
    sqlite3_bind_int(st, param + 3, to.second);
  };

  // In the pass over the table the book is tested first: it rules out most
  // rows; then the date and amounts of a line, so that only the rows that may
  // be a line come back.
  const std::string test = std::string(" AND ") + kLineTest + "(TUK, HIN, NYU, SYU)";
  if (pass == BookPass::kTable) {
    sql::Stmt s = sql::Prepare(
        db, "SELECT TUK, HIN, TEK, NYU, SYU FROM " + table + " NOT INDEXED WHERE GAM = ?1" + test);
    bindBook(s.get(), 1);
    compare(s.get());
    return inBook;
  }

  // 1. Along genidx, one range walk for each run of adjacent dates: the row
  // numbers of the book's rows of those dates. TUK and HIN lead its key and
  // it holds GAM, so no row of the table is read for this.
  std::vector<std::pair<Date, Date>> runs;
  for (const auto& entry : wanted) {
    if (!runs.empty() && Adjacent(runs.back().second, entry.first)) {
      runs.back().second = entry.first;
    } else {
      runs.emplace_back(entry.first, entry.first);
    }
  }
  // A run within one month is walked as TUK equal and a range of HIN, which
  // SQLite tests on the index entries it steps over faster than the pair of
  // dates a run over a month's end needs (?3, the same month, is left unused).
  const std::string take = std::string(" AND ") + kTakeRow + "(rowid)";
  sql::Stmt inMonth =
      sql::Prepare(db, "SELECT rowid FROM " + table +
                           " WHERE TUK = ?1 AND HIN BETWEEN ?2 AND ?4 AND GAM = ?5" + take);
  sql::Stmt overMonths =
      sql::Prepare(db, "SELECT rowid FROM " + table +
                           " WHERE (TUK, HIN) BETWEEN (?1, ?2) AND (?3, ?4) AND GAM = ?5" + take);
  for (const auto& [from, to] : runs) {
    sqlite3_stmt* ids = from.first == to.first ? inMonth.get() : overMonths.get();
    sqlite3_reset(ids);
    bindDates(ids, 1, from, to);
    bindBook(ids, 5);
    while (sql::Step(db, ids, "comparing with the cash book")) {
      // Never reached: the rows are taken in the WHERE, which then says no.
    }
  }
  // 2. Those rows in the table's order, near ones read as one range of the
  // table: a book holds the same dates of many years, and the rows of one
  // date lie all over the table, each page holding a few days' rows; taken
  // date by date, each page would be read again for every date it holds.
  // The rows of a range the walk did not find (other books', other dates')
  // are passed over on their number; of the others, those whose date and
  // amounts are no line's. The book, in the last field, the dearest to
  // reach, is tested on the few left: the index says it already, but it is
  // only the file's word.
  rowids.Settle();
  sql::Stmt rows = sql::Prepare(db, "SELECT TUK, HIN, TEK, NYU, SYU FROM " + table +
                                        " WHERE rowid BETWEEN ?1 AND ?2 AND " + kTakenRow +
                                        "(rowid)" + test + " AND GAM = ?3");
  for (const auto& [first, last] : rowids.Ranges()) {
    sqlite3_reset(rows.get());
    sqlite3_bind_int64(rows.get(), 1, first);
    sqlite3_bind_int64(rows.get(), 2, last);
    bindBook(rows.get(), 3);
    compare(rows.get());
  }
  return inBook;
}

}  // namespace

std::vector<bool> LinesInBook(sqlite3* db, const StatementList& list, BookPass pass) {
  ReadTransaction transaction(db);
  std::vector<bool> inBook = CompareWithBook(db, list, pass);
  transaction.End();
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
