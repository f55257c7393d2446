// What the user waits for: the whole import run as a user runs it, from the
// importer's start to its way out (the opening screen, F10, the chooser to
// B: and Enter on the download file, the review with its duplicate hint,
// Space on each of the 800 lines, F10, Y, the completion message, and the
// main program it chains to, left with Q), headless with scripted keys,
// against the sqlite3 shell doing the same 800 inserts with the same pragmas
// (rollback journal, synchronous = EXTRA, 16 MB cache) in one transaction,
// after looking up the last row number, from a script on its standard input.
//
// Books of 0, 10,000 and 32,767 rows (a book numbers its rows with a 16-bit
// NO, so 32,767 is the most it can hold) and a stress file of 1,000,000 rows,
// a farm's books over the years, three books mixed, in date order year after
// year; the last 400 rows of each book are every second line of the
// statement, imported before (the hint finds them). Two statements: 800
// lines of one month, and 800 lines spread over a year.
//
// Beside each, the time from Enter on the download file to the review shown:
// the same run with its keys ending there, less the run with its keys ending
// just before that Enter (each run ends when its keys run out).
//
// Each run starts from a fresh copy of the book, synced before the clock
// starts; the importer and the shell alternate, kRuns times each; the ratio
// of each pair is taken, and their median and quartiles are printed. The
// books are made once and kept in the build directory (bench-data/).
//
//   user_import_bench [ROWS...]   only the books of these sizes (all four
//                                 without arguments; bench/run gives none)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;
constexpr int kOverlap = 400;  // rows of the statement the book holds already

fs::path BooksDir() { return fs::path(RAV_BUILD_DIR) / "bench-data" / "user_import-1"; }

struct Statement {
  const char* name;  // "a month", "a year"
  std::vector<bench::Entry> entries;
};

// The statement's lines as the importer reads them from its download file.
stmtimp::StatementList ReadStatement(const Statement& s) {
  const fs::path dir = BooksDir() / "reading";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "BENCH.API", std::ios::binary) << bench::DownloadFile(s.entries);
  plat::SetDriveMap({{'C', dir}});
  stmtimp::AllocateProgramData();
  stmtimp::BrowsePath = "C:\\";
  stmtimp::EntryText entry;
  entry.fill(' ');
  std::string_view("BENCH.API").copy(entry.data(), entry.size());
  stmtimp::DirectoryList[1] = entry;
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  stmtimp::ReadDownloadFile(list, 1);
  plat::CloseFile(stmtimp::kDownloadChannel);
  bench::Expect(list[bench::kEntries].lineNo > 0, "the statement does not have 800 lines");
  return list;
}

// The rows of a book before the statement's own: N rows of three books.
fs::path BaseBook(int rows) {
  return bench::DataFileMadeOnce(BooksDir() / ("base-" + std::to_string(rows)),
                                 [rows](const fs::path& file) {
                                   toudat::CreateDataFile(file);
                                   bench::AppendBookRows(file, rows);
                                 });
}

// A book of `rows` rows whose last kOverlap rows are every second line of
// the statement (none for an empty book).
fs::path Book(int rows, const Statement& s, const stmtimp::StatementList& list) {
  const int overlap = rows >= kOverlap ? kOverlap : 0;
  const fs::path base = BaseBook(rows - overlap);
  const std::string name = std::string(s.name) == "a month" ? "month" : "year";
  return bench::DataFileMadeOnce(
      BooksDir() / (name + "-" + std::to_string(rows)), [&](const fs::path& file) {
        fs::copy_file(base, file);
        std::vector<rav::CashBookRow> again;
        for (int k = 1; k <= 2 * overlap; k += 2) {
          const stmtimp::StatementLine& l = list[static_cast<std::size_t>(k)];
          rav::CashBookRow row{};
          row.NO = static_cast<std::int16_t>(1 + (rows - overlap + k / 2) % 30000);
          row.TUK = l.month;
          row.HIN = l.day;
          row.TEK = l.description;
          row.NYU = l.receipt;
          row.SYU = l.payment;
          rav::EconomicBook().copy(row.GAM.data(), row.GAM.size());
          again.push_back(row);
        }
        if (!again.empty()) toudat::AppendRows(file, again);
      });
}

std::string Hex(const char* data, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(data[i]));
    out += two;
  }
  return out;
}

// The shell's script: the pragmas of the store, the last row number looked
// up, the 800 rows inserted in one transaction, numbered on from it.
std::string ShellScript(const stmtimp::StatementList& list, int lastNo) {
  std::string sql =
      "PRAGMA journal_mode = DELETE;\nPRAGMA synchronous = EXTRA;\n"
      "PRAGMA cache_size = -16384;\nBEGIN IMMEDIATE;\n"
      "SELECT NO FROM GENKIN ORDER BY NO DESC LIMIT 1;\n";
  const std::string gam = Hex(rav::EconomicBook().data(), rav::EconomicBook().size());
  for (int k = 1; k <= bench::kEntries; ++k) {
    const stmtimp::StatementLine& l = list[static_cast<std::size_t>(k)];
    sql += "INSERT INTO GENKIN (NO, TUK, HIN, TEK, BUM, KAM, KAN, NYU, SYU, BIK, GAM) VALUES (" +
           std::to_string(lastNo + k) + ", " + std::to_string(l.month) + ", " +
           std::to_string(l.day) + ", x'" + Hex(l.description.data(), l.description.size()) +
           "', 0, zeroblob(3), zeroblob(12), " + std::to_string(l.receipt.scaled) + ", " +
           std::to_string(l.payment.scaled) + ", zeroblob(18), x'" + gam + "');\n";
  }
  return sql + "COMMIT;\n";
}

int LastNo(const fs::path& book) {
  int last = 9;  // the writer's number before the first row
  for (const rav::CashBookRow& row : toudat::ReadRows(book)) last = std::max<int>(last, row.NO);
  return last;
}

struct Bench {
  bench::Installation inst = bench::LayOut("user_import");
  fs::path log = inst.root / "run.log";
  fs::path script = inst.root / "shell.sql";

  // A fresh copy of the book as the installation's data file, on disk.
  void Fresh(const fs::path& book) const {
    fs::remove(fs::path(inst.DataFile().string() + "-journal"));
    fs::copy_file(book, inst.DataFile(), fs::copy_options::overwrite_existing);
    bench::SyncPath(inst.DataFile());
    bench::SyncPath(inst.DataFile().parent_path());
  }

  bench::Run Importer(const std::string& keys) const {
    auto env = inst.Environment();
    env["DOSPLAT_KEYS"] = keys;
    env["LANG"] = "C.UTF-8";
    fs::remove(log);
    return bench::RunProgram({inst.Program("STMTIMP.EXE")}, env, log, inst.root);
  }

  bench::Run Shell() const {
    fs::remove(log);
    return bench::RunProgram({"sqlite3", "-batch", inst.DataFile().string()}, {}, log, inst.root,
                             script.string());
  }
};

const std::string kToFile = "F10 DOWN DOWN ENTER";  // the chooser, B: opened
const std::string kToReview = kToFile + " ENTER";   // Enter on BENCH.API

std::string WholeImport() {
  return kToReview + " \"" + std::string(bench::kEntries, ' ') + "\" F10 y ENTER Q";
}

void Measure(Bench& b, int rows, const Statement& s, const stmtimp::StatementList& list) {
  const fs::path book = Book(rows, s, list);
  std::ofstream(b.inst.root / "B" / "BENCH.API", std::ios::binary)
      << bench::DownloadFile(s.entries);
  std::ofstream(b.script, std::ios::trunc) << ShellScript(list, LastNo(book));
  const std::size_t before = toudat::ReadRows(book).size();

  std::vector<double> ours, shell, toFile, toReview;
  b.Fresh(book);
  b.Importer(WholeImport());  // both start with the programs and the book in the page cache
  for (int r = 0; r < kRuns; ++r) {
    b.Fresh(book);
    const bench::Run o = b.Importer(WholeImport());
    bench::Expect(o.status == 0, "the importer ended with status " + std::to_string(o.status) +
                                     ": " + bench::TailOf(b.log));
    ours.push_back(o.seconds);
    b.Fresh(book);
    const bench::Run sh = b.Shell();
    bench::Expect(sh.status == 0, "the sqlite3 shell ended with status " +
                                      std::to_string(sh.status) + ": " + bench::TailOf(b.log));
    shell.push_back(sh.seconds);
  }
  bench::Expect(toudat::ReadRows(b.inst.DataFile()).size() == before + bench::kEntries,
                "the shell did not insert its rows");
  b.Fresh(book);
  b.Importer(WholeImport());
  bench::Expect(toudat::ReadRows(b.inst.DataFile()).size() == before + bench::kEntries,
                "the import did not write its rows");
  // Enter on the file to the review: the runs end when their keys run out.
  b.Fresh(book);
  for (int r = 0; r < kRuns; ++r) {
    const bench::Run a = b.Importer(kToFile);
    const bench::Run c = b.Importer(kToReview);
    bench::Expect(a.status == 3 && c.status == 3,
                  "a run to the chooser or the review failed: " + bench::TailOf(b.log));
    toFile.push_back(a.seconds);
    toReview.push_back(c.seconds);
  }
  std::vector<double> enter;
  for (std::size_t i = 0; i < toFile.size(); ++i) enter.push_back((toReview[i] - toFile[i]) * 1e3);

  const std::string what = "whole import, 800 lines of " + std::string(s.name) + " into " +
                           std::to_string(rows) + " rows";
  std::printf(
      "%s: importer %.1f ms, sqlite3 shell %.1f ms; start to the chooser %.1f ms, to the review "
      "%.1f ms; medians of %d\n",
      what.c_str(), bench::Median(ours) * 1e3, bench::Median(shell) * 1e3,
      bench::Median(toFile) * 1e3, bench::Median(toReview) * 1e3, kRuns);
  bench::PrintSpread(what + ": importer / sqlite3 shell", bench::Ratios(ours, shell));
  bench::PrintSpread(what + ": Enter on the file to the review (ms)", enter);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  // Book sizes to run (all when none is given); options such as
  // --benchmark_color, which bench/run passes to every benchmark, are not sizes.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') sizes.push_back(std::atoi(argv[i]));
  }
  return bench::Main("user_import_bench", [&sizes] {
    const Statement month{"a month", bench::MonthEntries()};
    const Statement year{"a year", bench::Entries()};
    const stmtimp::StatementList monthList = ReadStatement(month);
    const stmtimp::StatementList yearList = ReadStatement(year);
    Bench b;
    for (const int rows : {0, 10'000, 32'767, 1'000'000}) {
      if (!sizes.empty() && std::find(sizes.begin(), sizes.end(), rows) == sizes.end()) continue;
      Measure(b, rows, month, monthList);
      Measure(b, rows, year, yearList);
    }
  });
}
