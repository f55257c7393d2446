// The opening screen's look-up of the latest economic cash-book row (open the
// data file, walk back along genidx from its last row to the first economic
// one, read that row, close), against SQLite finding the same row with a
// plain scan of the table, both in this process (a shell started for the scan
// would put its own start-up, some milliseconds, into the figure):
//
//   worst case   1,000,000 rows of other books, the only economic row first
//                in genidx order (every row is passed on the way back);
//   realistic    20,000 rows of a farm's books over some years, the books
//                mixed, the latest economic row a few rows from the end;
//   package      the worst case with genidx as the package's own files have
//                it (month, day and NO only, no book in the key): recorded.
//
// The runs of the store and of the scan alternate, kRuns times each, and
// each result is the median: the machine is shared and single runs are noisy.
// The data files are made once and kept in the build directory
// (bench-data/isam_walk-2/).
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "bench/bench_support.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;
namespace isam = plat::isam;

constexpr int kRuns = 7;

fs::path DataDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "isam_walk-2"; }

struct Fixture {
  const char* name;
  fs::path dir;
  int rows;
};

// Rows of another book all come after the economic row (month 1, day 1, NO 1)
// in genidx order; the economic row lies in the middle of the insertion order.
void MakeWorstCase(const fs::path& file) {
  constexpr int kOtherRows = 1'000'000;
  toudat::CreateDataFile(file, {.noidx = false, .genidx = false, .leftoverIndexes = {}});
  const rav::CashBookRow other = toudat::MakeRow(0, 0, 0, "other book", 100, 0, "農協口座");
  std::vector<rav::CashBookRow> rows;
  for (int i = 0; i < kOtherRows; ++i) {
    rav::CashBookRow r = other;
    r.TUK = static_cast<std::int16_t>(1 + i % 12);
    r.HIN = static_cast<std::int16_t>(1 + (i / 12) % 28);
    r.NO = static_cast<std::int16_t>(2 + i % 30000);
    rows.push_back(r);
    if (i == kOtherRows / 2) rows.push_back(toudat::MakeRow(1, 1, 1, "economic", 5, 0));
    if (rows.size() >= 100'000) {
      toudat::AppendRows(file, rows);
      rows.clear();
    }
  }
  toudat::AppendRows(file, rows);
  toudat::AddIndex(file, rav::kNoIndex);
  toudat::AddIndex(file, rav::kGenIndex);
}

// Five years of four books in date order, each day a few rows; one row in
// three is the economic book's; the last rows of the file are of other books.
void MakeRealistic(const fs::path& file) {
  toudat::CreateDataFile(file);
  const char* books[] = {"経済出納簿", "現金出納簿", "農協口座"};
  std::vector<rav::CashBookRow> rows;
  int no = 1;
  for (int i = 0; i < 20'000; ++i) {
    const int day = i / 11;
    const char* book = i >= 19'995 ? books[1 + i % 2] : books[i % 3];
    rows.push_back(toudat::MakeRow(no++ % 30000, 1 + (day / 28) % 12, 1 + day % 28, "entry", 0,
                                   1000 + i % 700, book));
  }
  toudat::AppendRows(file, rows);
}

// The worst case again, genidx redefined as the package's files have it.
void MakePackageGenidx(const fs::path& file) {
  fs::copy_file(DataDir() / "worst" / "TOU.DAT", file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (TUK, HIN, NO)", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot redefine genidx");
  }
  sqlite3_close(db);
}

// What the opening screen does; the NO of the row found (0: none).
int OpeningLookUp(const Fixture& f) {
  plat::SetDriveMap({{'C', f.dir}});
  const int ch = rav::kCashBookChannel;
  isam::OpenTable("C:\\TOU.DAT", rav::kCashBookTable, ch, rav::CashBookLayout());
  isam::SelectIndex(ch, rav::kGenIndex);
  isam::MoveToLastHolding(
      ch, rav::kBookField,
      std::span(reinterpret_cast<const std::uint8_t*>(rav::EconomicBook().data()),
                rav::EconomicBook().size()));
  int no = 0;
  if (!isam::IsAtEnd(ch) && !isam::IsBeforeFirst(ch)) {
    rav::CashBookRecord record{};
    isam::RetrieveRow(ch, record);
    no = rav::FromRecord(record).NO;
  }
  isam::CloseTable(ch);
  return no;
}

// The same row found by SQLite's C API with a plain scan of the table (no
// index): open the file read-only, run the query, read every column of the
// row, close. The NO of the row found.
int PlainScan(const Fixture& f) {
  sqlite3* db = nullptr;
  const std::string file = (f.dir / "TOU.DAT").string();
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file);
  }
  sqlite3_stmt* stmt = nullptr;
  int no = 0;
  if (sqlite3_prepare_v2(db,
                         "SELECT * FROM GENKIN NOT INDEXED WHERE GAM = x'8C6F8DCF8F6F945B95EB' "
                         "ORDER BY TUK DESC, HIN DESC, NO DESC, rowid DESC LIMIT 1",
                         -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    std::size_t bytes = 0;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_BLOB) {
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      } else {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) != 0);
      }
    }
    no = bytes > 0 ? sqlite3_column_int(stmt, 0) : 0;  // NO is the first column
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return no;
}

struct Times {
  double store, scan;
  std::vector<double> ratios;  // of each run of the store to the scan's beside it
};

Times Measure(const Fixture& f) {
  std::vector<double> store, scan;
  int found = -1;
  OpeningLookUp(f);  // both start with the file in the page cache
  for (int i = 0; i < kRuns; ++i) {
    auto start = bench::Clock::now();
    found = OpeningLookUp(f);
    store.push_back(bench::SecondsSince(start));
    start = bench::Clock::now();
    const int scanned = PlainScan(f);
    scan.push_back(bench::SecondsSince(start));
    bench::Expect(scanned == found, std::string(f.name) + ": the plain scan found another row");
  }
  Times t{bench::Median(store), bench::Median(scan), bench::Ratios(store, scan)};
  std::printf(
      "%s (%d rows): opening look-up %.1f ms (row NO %d), plain scan in process %.1f ms, "
      "medians of %d\n",
      f.name, f.rows, t.store * 1000, found, t.scan * 1000, kRuns);
  bench::Expect(found > 0, std::string(f.name) + ": no economic row found");
  return t;
}

}  // namespace

int main() {
  return bench::Main("isam_walk_bench", [] {
    const Fixture worst{"worst case", DataDir() / "worst", 1'000'001};
    const Fixture realistic{"realistic", DataDir() / "realistic", 20'000};
    const Fixture package{"worst case, genidx of the package", DataDir() / "package", 1'000'001};
    bench::DataFileMadeOnce(worst.dir, MakeWorstCase);
    bench::DataFileMadeOnce(realistic.dir, MakeRealistic);
    bench::DataFileMadeOnce(package.dir, MakePackageGenidx);
    for (const Fixture* f : {&worst, &realistic, &package}) {
      const Times t = Measure(*f);
      bench::PrintSpread(
          "opening screen, " + std::string(f->name) + ": look-up / plain scan in process",
          t.ratios);
    }
  });
}
