// The import step (read an 800-line download file, write every line as a
// cash-book row in one transaction) on data files of 0, 100,000 and
// 1,000,000 rows, against two peers on the same file:
//
//   C API         the same 800 rows through the SQLite C API in one
//                 transaction, with the store's pragmas (rollback journal,
//                 synchronous = EXTRA, 16 MB cache) and its look-up of the
//                 last row by noidx, one prepared INSERT stepped 800 times;
//   commit floor  no SQL at all: the writes and syncs a durable
//                 rollback-journal commit of those pages needs, replayed by a
//                 small probe in the order and the pieces SQLite writes them
//                 (the journal's header, then each record as the page's
//                 number, the page as it was, read from the data file first,
//                 and a checksum; the journal synced, the directory synced,
//                 the header completed and synced, the pages written to the
//                 data file and synced, the journal unlinked and the
//                 directory synced). The pages are those of the C API's
//                 commit on the same file, by number: the ones its journal
//                 holds, in the journal's order, and the ones it added at the
//                 file's end (the commit run once with the journal kept); the
//                 data file's pages go out in page order, as SQLite writes
//                 them.
//
// Each run starts from a fresh copy of the data file, synced before the clock
// starts. The contenders alternate, kRuns times each, and each result is the
// median: the machine is shared and fsync times vary a lot. The import step
// runs between its two peers in every round, and the peers change places
// round by round: each ratio sets the import against a run right beside it,
// and neither peer always comes first.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/writer.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 800;
constexpr int kRuns = 21;

fs::path BenchDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "import"; }

// A data file of `rows` rows of mixed books, made once.
fs::path BaseFile(int rows) {
  return bench::DataFileMadeOnce(BenchDir() / ("base-" + std::to_string(rows)),
                                 [rows](const fs::path& file) {
                                   toudat::CreateDataFile(file);
                                   bench::AppendBookRows(file, rows);
                                 });
}

// The importer's globals set up for an import of BENCH.API from C:\DL into
// C:\DATA\TOU.DAT, every line marked.
struct Importer {
  fs::path work = BenchDir() / "work";
  fs::path dataFile = work / "DATA" / "TOU.DAT";
  stmtimp::StatementList list = stmtimp::StatementList(stmtimp::kStatementSlots);

  Importer() {
    fs::remove_all(work);
    fs::create_directories(work / "DATA");
    fs::create_directories(work / "DL");
    std::ofstream(work / "DL" / "BENCH.API", std::ios::binary)
        << testsupport::NumberedDownloadFile(kLines);
    plat::SetDriveMap({{'C', work}});
    stmtimp::AllocateProgramData();
    stmtimp::BrowsePath = "C:\\DL";
    stmtimp::EntryText entry;
    entry.fill(' ');
    std::string_view("BENCH.API").copy(entry.data(), entry.size());
    stmtimp::DirectoryList[1] = entry;
    for (int k = 1; k <= kLines; ++k) stmtimp::SelectionMarks[static_cast<std::size_t>(k)] = -1;
    rav::HandOver().DataDirectory = "C:\\DATA\\";
    ReadList();
  }
  void ReadList() {
    stmtimp::ReadDownloadFile(list, 1);
    plat::CloseFile(stmtimp::kDownloadChannel);
  }
  // A fresh copy of the base file, on disk before the clock starts.
  void Fresh(const fs::path& base) const {
    fs::remove(dataFile);
    fs::remove(fs::path(dataFile.string() + "-journal"));
    fs::copy_file(base, dataFile);
    bench::SyncPath(dataFile);
    bench::SyncPath(dataFile.parent_path());
  }
};

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string what = message != nullptr ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(std::string(sql) + ": " + what);
  }
}

struct Pages {
  long written = 0;       // pages written to the data file by the commit
  long journalBytes = 0;  // size of the journal
  int pageSize = 4096;
  std::vector<long> journaled;  // numbers of the pages the journal holds, in its order
  long before = 0, after = 0;   // pages in the file before and after the commit
};

// The journal kept after a commit: a header of 512 bytes (one sector), then
// one record a page (its number big-endian, the page, a checksum).
constexpr long kJournalHeader = 512;

std::vector<long> JournaledPages(const fs::path& journal, const Pages& pages) {
  const long record = pages.pageSize + 8;
  bench::Expect(
      pages.journalBytes >= kJournalHeader && (pages.journalBytes - kJournalHeader) % record == 0,
      "the journal kept does not hold whole records");
  std::ifstream in(journal, std::ios::binary);
  std::vector<long> numbers;
  std::array<unsigned char, 4> number{};
  for (long at = kJournalHeader; at < pages.journalBytes; at += record) {
    in.seekg(at);
    bench::Expect(static_cast<bool>(in.read(reinterpret_cast<char*>(number.data()), 4)),
                  "cannot read the journal kept");
    const long n =
        (static_cast<long>(number[0]) << 24) | (number[1] << 16) | (number[2] << 8) | number[3];
    bench::Expect(n >= 1 && n <= pages.before, "the journal kept names a page beyond the file");
    numbers.push_back(n);
  }
  return numbers;
}

// The same rows through the C API. With `keepJournal`, the journal stays
// (journal_mode = PERSIST) and its size is measured.
Pages CApiInsert(const fs::path& file, const stmtimp::StatementList& list, bool keepJournal) {
  Pages pages;
  sqlite3* db = nullptr;
  bench::Expect(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK,
                "cannot open " + file.string());
  sqlite3_busy_timeout(db, 2000);
  Exec(db, keepJournal ? "PRAGMA journal_mode = PERSIST" : "PRAGMA journal_mode = DELETE");
  Exec(db, "PRAGMA synchronous = EXTRA");
  Exec(db, "PRAGMA cache_size = -16384");
  Exec(db, "BEGIN IMMEDIATE");
  const auto before = static_cast<long>(fs::file_size(file));
  sqlite3_stmt* last = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT rowid, * FROM GENKIN INDEXED BY noidx ORDER BY NO DESC, rowid DESC",
                     -1, &last, nullptr);
  int no = 9;
  if (sqlite3_step(last) == SQLITE_ROW) no = sqlite3_column_int(last, 1);
  sqlite3_finalize(last);
  sqlite3_stmt* insert = nullptr;
  bench::Expect(
      sqlite3_prepare_v2(db,
                         "INSERT INTO GENKIN (NO, TUK, HIN, TEK, BUM, KAM, KAN, NYU, SYU, BIK, "
                         "GAM) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &insert, nullptr) == SQLITE_OK,
      sqlite3_errmsg(db));
  const std::array<char, 3> kam{};
  const std::array<char, 12> kan{};
  const std::array<char, 18> bik{};
  for (int k = 1; k <= kLines; ++k) {
    const stmtimp::StatementLine& l = list[static_cast<std::size_t>(k)];
    sqlite3_bind_int(insert, 1, ++no);
    sqlite3_bind_int(insert, 2, l.month);
    sqlite3_bind_int(insert, 3, l.day);
    sqlite3_bind_blob(insert, 4, l.description.data(), 18, SQLITE_STATIC);
    sqlite3_bind_int(insert, 5, 0);
    sqlite3_bind_blob(insert, 6, kam.data(), 3, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 7, kan.data(), 12, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 8, l.receipt.scaled);
    sqlite3_bind_int64(insert, 9, l.payment.scaled);
    sqlite3_bind_blob(insert, 10, bik.data(), 18, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 11, rav::EconomicBook().data(), 10, SQLITE_STATIC);
    bench::Expect(sqlite3_step(insert) == SQLITE_DONE, sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  int current = 0, highest = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
  pages.written = current;
  sqlite3_stmt* size = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr);
  if (sqlite3_step(size) == SQLITE_ROW) pages.pageSize = sqlite3_column_int(size, 0);
  sqlite3_finalize(size);
  pages.before = before / pages.pageSize;
  sqlite3_close(db);
  if (keepJournal) {
    const fs::path journal(file.string() + "-journal");
    pages.journalBytes = static_cast<long>(fs::file_size(journal));
    pages.after = static_cast<long>(fs::file_size(file)) / pages.pageSize;
    pages.journaled = JournaledPages(journal, pages);
    fs::remove(journal);
    bench::Expect(
        static_cast<long>(pages.journaled.size()) + (pages.after - pages.before) == pages.written,
        "the commit wrote other pages than the journal's and the added ones");
  }
  return pages;
}

// The commit's writes and syncs without SQLite.
void CommitFloor(const fs::path& file, const Pages& pages) {
  const fs::path dir = file.parent_path();
  const fs::path journal(file.string() + "-journal");
  const int dirFd = open(dir.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  const int db = open(file.c_str(), O_RDWR | O_CLOEXEC);
  bench::Expect(dirFd >= 0 && db >= 0, "probe: cannot open the data file");
  const auto size = static_cast<off_t>(pages.pageSize);
  const std::vector<char> page(static_cast<std::size_t>(pages.pageSize), 'p');
  // 1. The journal: its records, synced; the directory; its header, synced.
  const int j = open(journal.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bench::Expect(j >= 0, "probe: cannot make the journal");
  // The header first (one sector), then a record as SQLite writes it: the
  // page's number, the page as it was (read from the data file first), a
  // checksum; three writes.
  std::vector<char> original(page.size());
  bench::Expect(pwrite(j, original.data(), kJournalHeader, 0) == kJournalHeader, "probe: header");
  off_t done = kJournalHeader;
  for (const long n : pages.journaled) {
    bench::Expect(pread(db, original.data(), original.size(), (n - 1) * size) == size,
                  "probe: read");
    bench::Expect(pwrite(j, original.data(), 4, done) == 4 &&
                      pwrite(j, original.data(), original.size(), done + 4) == size &&
                      pwrite(j, original.data(), 4, done + 4 + size) == 4,
                  "probe: write");
    done += size + 8;
  }
  bench::Expect(fdatasync(j) == 0 && fsync(dirFd) == 0, "probe: sync");
  // The header completed with the number of records.
  bench::Expect(pwrite(j, original.data(), 12, 0) == 12 && fdatasync(j) == 0, "probe: header");
  // 2. The pages into the data file, in page order: those of the journal
  // and those added at the file's end.
  std::vector<long> written = pages.journaled;
  for (long n = pages.before + 1; n <= pages.after; ++n) written.push_back(n);
  std::sort(written.begin(), written.end());
  for (const long n : written) {
    bench::Expect(pwrite(db, page.data(), page.size(), (n - 1) * size) == size, "probe: page");
  }
  bench::Expect(fdatasync(db) == 0, "probe: sync the data file");
  // 3. The journal removed, and the removal made durable.
  close(j);
  bench::Expect(unlink(journal.c_str()) == 0 && fsync(dirFd) == 0, "probe: unlink");
  close(db);
  close(dirFd);
}

struct Times {
  double import, capi, floor;
  std::vector<double> toCapi, toFloor;  // the ratio of each run to the one of its round
};

Times Measure(Importer& imp, int rows) {
  const fs::path base = BaseFile(rows);
  imp.Fresh(base);
  const Pages pages = CApiInsert(imp.dataFile, imp.list, true);
  std::vector<double> import, capi, floor;
  const auto runCapi = [&] {
    imp.Fresh(base);
    const auto start = bench::Clock::now();
    CApiInsert(imp.dataFile, imp.list, false);
    capi.push_back(bench::SecondsSince(start));
  };
  const auto runFloor = [&] {
    imp.Fresh(base);
    const auto start = bench::Clock::now();
    CommitFloor(imp.dataFile, pages);
    floor.push_back(bench::SecondsSince(start));
  };
  for (int i = 0; i < kRuns; ++i) {
    if (i % 2 == 0) {
      runCapi();
    } else {
      runFloor();
    }
    imp.Fresh(base);
    const auto start = bench::Clock::now();
    imp.ReadList();
    stmtimp::WriteCashBookRows(imp.list);
    import.push_back(bench::SecondsSince(start));
    if (i % 2 == 0) {
      runFloor();
    } else {
      runCapi();
    }
  }
  imp.Fresh(base);
  imp.ReadList();
  stmtimp::WriteCashBookRows(imp.list);
  bench::Expect(toudat::ReadRows(imp.dataFile).size() ==
                    static_cast<std::size_t>(rows) + static_cast<std::size_t>(kLines),
                "the import did not write its rows");
  Times t{bench::Median(import), bench::Median(capi), bench::Median(floor),
          bench::Ratios(import, capi), bench::Ratios(import, floor)};
  std::printf(
      "%d rows: import step %.1f ms, C API %.1f ms, commit floor %.1f ms (%ld pages written, "
      "%ld bytes of journal), medians of %d\n",
      rows, t.import * 1000, t.capi * 1000, t.floor * 1000, pages.written, pages.journalBytes,
      kRuns);
  return t;
}

}  // namespace

int main() {
  return bench::Main("import_bench", [] {
    Importer imp;
    for (const int rows : {0, 100'000, 1'000'000}) {
      const Times t = Measure(imp, rows);
      const std::string into = "import into " + std::to_string(rows) + " rows: import step / ";
      bench::PrintSpread(into + "C API", t.toCapi);
      bench::PrintSpread(into + "commit floor", t.toFloor);
    }
  });
}
