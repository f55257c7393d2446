// The peer a user might pick instead: hledger importing the same 800 entries
// from a CSV file with a rules file (`hledger import`, into a journal),
// against our import of the download file: the importer run from its start
// to its way out with the keys a user presses (F10, the file, Space on each
// of the 800 lines, F10, Y, a key), headless; it chains to the main program
// at the end, which quits on Q, and that is timed too.
//
// Both start from a book of realistic size: 10,000 entries of a farm's
// books over some years (our data file; hledger's journal, which it reads
// whole before it imports).
//
// Then the same file is imported twice by each, and the entries each ends up
// with are counted: hledger import skips what it has seen (by date), our
// importer appends the marked lines again.
//
// When hledger cannot be run (not installed, or it fails), its own error
// text is printed and our figures are given all the same.
//
// The two do not do the same work: our import commits durably (the journal,
// the data file and their directory are synced), hledger writes its journal
// and syncs nothing, so a power cut just after it ends can lose the import.
// The syncs each makes are counted once under strace (when it is installed).
#include <fcntl.h>
#include <spawn.h>

#include <fstream>

#include "bench/bench_support.h"
#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kBookRows = 10'000;

// Runs a program to its end with stdout and stderr into `log`; the seconds it took.
double RunToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& log, const fs::path& cwd) {
  const std::vector<std::string> childEnv = bench::ChildEnvironment(env);
  const auto start = bench::Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    bench::ExecChild(argv, childEnv);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = bench::SecondsSince(start);
  if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status)
                                ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                : "was killed by signal " + std::to_string(WTERMSIG(status));
    throw std::runtime_error(argv[0] + " " + how + ": " + bench::TailOf(log));
  }
  return took;
}

// The sync calls a run makes, counted by strace; -1 without strace.
long SyncCalls(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
               const fs::path& log, const fs::path& cwd) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const fs::path trace = log.string() + ".syncs";
  fs::remove(trace);
  argv.insert(argv.begin(), {"/usr/bin/env", "strace", "-f", "-qq", "-o", trace.string(), "-e",
                             "trace=fsync,fdatasync,syncfs,sync_file_range,msync"});
  RunToEnd(argv, env, log, cwd);
  std::ifstream in(trace);
  long n = 0;
  for (std::string line; std::getline(in, line);) n += line.find('(') != std::string::npos ? 1 : 0;
  return n;
}

// ---- ours

struct Ours {
  bench::Installation inst = bench::LayOut("peer");
  fs::path pristine = inst.root / "TOU.DAT.pristine";
  fs::path log = inst.root / "importer.log";
  std::map<std::string, std::string> env = inst.Environment();

  Ours() {
    bench::AppendBookRows(inst.DataFile(), kBookRows);
    fs::copy_file(inst.DataFile(), pristine, fs::copy_options::overwrite_existing);
    std::string keys = "F10 DOWN DOWN ENTER ENTER";  // the chooser: B:, then BENCH.API
    for (int i = 0; i < bench::kEntries; ++i) keys += " SPACE";
    keys += " F10 y ENTER Q";  // write, the completion message, the main program's menu
    env["DOSPLAT_KEYS"] = keys;
    env["LANG"] = "C.UTF-8";
  }
  void Fresh() const {
    fs::copy_file(pristine, inst.DataFile(), fs::copy_options::overwrite_existing);
  }
  double Import() const { return RunToEnd({inst.Program("STMTIMP.EXE")}, env, log, inst.root); }
  long Syncs() const { return SyncCalls({inst.Program("STMTIMP.EXE")}, env, log, inst.root); }
  long EconomicRows() const {
    long n = 0;
    for (const auto& row : toudat::ReadRows(inst.DataFile())) {
      if (std::string_view(row.GAM.data(), row.GAM.size()) == rav::EconomicBook()) ++n;
    }
    return n;
  }
};

// ---- hledger

struct Hledger {
  fs::path dir = fs::path(RAV_BUILD_DIR) / "bench-data" / "peer-hledger";
  fs::path journal = dir / "farm.journal";
  fs::path log = dir / "hledger.log";

  Hledger() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream csv(dir / "bench.csv");
    csv << "date,description,deposit,withdrawal\n";
    for (const bench::Entry& e : bench::Entries()) {
      char date[16];
      std::snprintf(date, sizeof date, "2026-%02d-%02d", e.month, e.day);
      csv << date << "," << e.description << "," << (e.withdrawal ? "" : std::to_string(e.amount))
          << "," << (e.withdrawal ? std::to_string(e.amount) : "") << "\n";
    }
    // The book before the import: kBookRows entries of earlier years.
    std::ofstream book(dir / "book.journal");
    for (int i = 0; i < kBookRows; ++i) {
      const int day = i / 11;
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2020 + day / 336, 1 + (day / 28) % 12,
                    1 + day % 28);
      book << date << " entry " << i << "\n    assets:bank:ja  JPY " << 1000 + i % 700
           << "\n    income:unknown\n\n";
    }
    std::ofstream(dir / "bench.csv.rules") << "skip 1\n"
                                              "fields date, description, amount-in, amount-out\n"
                                              "date-format %Y-%m-%d\n"
                                              "currency JPY \n"
                                              "account1 assets:bank:ja\n";
  }
  void Fresh() const {
    fs::remove(dir / ".latest.bench.csv");
    fs::remove(log);
    fs::copy_file(dir / "book.journal", journal, fs::copy_options::overwrite_existing);
  }
  double Import() const {
    return RunToEnd({"hledger", "-f", journal.string(), "import", (dir / "bench.csv").string()},
                    {{"LANG", "C.UTF-8"}}, log, dir);
  }
  long Syncs() const {
    return SyncCalls({"hledger", "-f", journal.string(), "import", (dir / "bench.csv").string()},
                     {{"LANG", "C.UTF-8"}}, log, dir);
  }
  // The transactions the import added to the book.
  long Transactions() const {
    std::ifstream in(journal);
    long n = -kBookRows;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++n;  // a transaction's first line
    }
    return n;
  }
};

}  // namespace

int main() {
  return bench::Main("peer_bench", [] {
    const Ours ours;
    const Hledger hledger;
    const long before = (ours.Fresh(), ours.EconomicRows());
    std::vector<double> ourTimes, theirTimes;
    std::string hledgerFailed;  // why hledger gave no figures
    for (int i = 0; i < kRuns; ++i) {
      ours.Fresh();
      ourTimes.push_back(ours.Import());
      bench::Expect(ours.EconomicRows() - before == bench::kEntries, "our import missed entries");
      if (!hledgerFailed.empty()) continue;
      try {
        hledger.Fresh();
        theirTimes.push_back(hledger.Import());
        bench::Expect(hledger.Transactions() == bench::kEntries, "hledger missed entries");
      } catch (const std::exception& e) {
        hledgerFailed = e.what();
      }
    }
    ours.Fresh();
    ours.Import();
    ours.Import();
    const long oursTwice = ours.EconomicRows() - before;
    ours.Fresh();
    const long ourSyncs = ours.Syncs();
    std::printf("book of %d rows; median of %d imports of %d entries: ours %.1f ms\n", kBookRows,
                kRuns, bench::kEntries, bench::Median(ourTimes) * 1e3);
    bench::PrintCount("sync calls of one import: ours", ourSyncs);
    bench::PrintCount("entries after importing the same file twice: ours", oursTwice);

    long theirsTwice = 0, theirSyncs = 0;
    if (hledgerFailed.empty()) {
      try {
        hledger.Fresh();
        hledger.Import();
        hledger.Import();
        theirsTwice = hledger.Transactions();
        hledger.Fresh();
        theirSyncs = hledger.Syncs();
      } catch (const std::exception& e) {
        hledgerFailed = e.what();
      }
    }
    if (!hledgerFailed.empty()) {
      std::printf("no hledger figures: %s\n", hledgerFailed.c_str());
      throw std::runtime_error("hledger could not be measured: " + hledgerFailed);
    }
    std::printf("hledger import %.1f ms (median of %d)\n", bench::Median(theirTimes) * 1e3, kRuns);
    bench::PrintSpread(
        "import of 800 entries into 10,000: ours (durable) / hledger import (no sync)",
        bench::Ratios(ourTimes, theirTimes));
    bench::PrintCount("sync calls of one import: hledger import", theirSyncs);
    bench::PrintCount("entries after importing the same file twice: hledger import", theirsTwice);
  });
}
