// Shared by the benchmarks that run the programs as a user does: a demo
// installation in the build tree with an 800-entry download file, and a
// program run on a pseudo-terminal whose output bytes are taken as they come.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cashbook.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A figure over the runs of a benchmark: the median, and the spread of the
// runs as the first and third quartiles (the middle half of the runs lies
// between them). A bound counts as met only when it holds across the spread.
struct Spread {
  double median = 0, low = 0, high = 0;
  std::size_t runs = 0;
};

// The value at fraction q (0..1) of the sorted values, interpolated.
inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

inline Spread SpreadOf(const std::vector<double>& v) {
  return {Median(v), Quantile(v, 0.25), Quantile(v, 0.75), v.size()};
}

// The ratio of each run of `a` to the run of `b` alternated with it.
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// Raises an error saying `what` unless `ok`.
inline void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The body of a benchmark's main(): an error it raises is printed after the
// benchmark's name and makes the exit status 1.
template <typename Body>
int Main(const char* name, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// The data file dir/TOU.DAT, made by `make` on the first run and kept for the
// later ones (dir/ready marks it complete).
inline fs::path DataFileMadeOnce(const fs::path& dir,
                                 const std::function<void(const fs::path&)>& make) {
  const fs::path file = dir / "TOU.DAT";
  if (fs::exists(dir / "ready")) return file;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::cerr << "making " << file << " (once)\n";
  make(file);
  std::ofstream(dir / "ready") << "1\n";
  return file;
}

// A number from a line of /proc/<pid>/status ("VmHWM:" and the like; pid
// "self" for this process); -1 when the line is missing.
inline long ProcStatus(const std::string& pid, std::string_view field) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// One line of the benchmark's result: "<label>: <value>". bench/run reads
// these lines and sets each against its target.
inline void PrintRatio(const std::string& label, double value) {
  std::printf("%s: %.4f\n", label.c_str(), value);
  std::fflush(stdout);
}
// "<label>: <median> [<first quartile> <third quartile>]": a figure with its
// spread over the runs; bench/run sets the whole spread against the target.
inline void PrintSpread(const std::string& label, const Spread& s) {
  std::printf("%s: %.4f [%.4f %.4f]\n", label.c_str(), s.median, s.low, s.high);
  std::fflush(stdout);
}
inline void PrintSpread(const std::string& label, const std::vector<double>& values) {
  PrintSpread(label, SpreadOf(values));
}
inline void PrintCount(const std::string& label, long value) {
  std::printf("%s: %ld\n", label.c_str(), value);
  std::fflush(stdout);
}

// Seconds the sqlite3 shell takes to run one query on a data file to its end,
// its output thrown away; raises an error when it fails.
inline double Sqlite3Query(const fs::path& file, const std::string& query) {
  const std::string path = file.string();
  std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>(path.c_str()),
                             const_cast<char*>(query.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  const double took = SecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the sqlite3 shell's query failed");
  }
  return took;
}

// Appends `rows` rows of three books, mixed, in date order (a farm's cash
// book over the years) to a data file, in batches.
inline void AppendBookRows(const fs::path& file, int rows) {
  const char* books[] = {"経済出納簿", "現金出納簿", "農協口座"};
  std::vector<rav::CashBookRow> batch;
  for (int i = 0; i < rows; ++i) {
    const int day = i / 11;
    batch.push_back(toudat::MakeRow(1 + i % 30000, 1 + (day / 28) % 12, 1 + day % 28, "entry", 0,
                                    1000 + i % 700, books[i % 3]));
    if (batch.size() >= 100'000) {
      toudat::AppendRows(file, batch);
      batch.clear();
    }
  }
  if (!batch.empty()) toudat::AppendRows(file, batch);
}

// Syncs a file or a directory (its entries) to the disk; raises an error
// when it cannot.
inline void SyncPath(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  Expect(synced, "cannot sync " + path.string());
}

// The floor of a directory listing that shows sizes and dates: every entry
// read with readdir() and its status with fstatat(). Returns the entries
// whose status was read; raises an error when the directory cannot be opened.
inline long ListWithStatus(const fs::path& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("cannot open " + dir.string());
  long seen = 0;
  while (const dirent* e = readdir(d)) {
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) ++seen;
  }
  closedir(d);
  return seen;
}

// Drops the kernel's cached dentries and inodes (not the page cache), for a
// cold figure; false when this process may not (root only).
inline bool DropCaches() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "2\n";
  drop.flush();
  return static_cast<bool>(drop);
}

// ---- the 800 entries

inline constexpr int kEntries = 800;

struct Entry {
  int month = 1;
  int day = 1;
  bool withdrawal = false;
  long amount = 0;          // whole yen
  std::string description;  // UTF-8; half-width katakana, one byte each in Shift-JIS
};

// A year of a farm's account: 800 entries in date order, deposits and
// withdrawals of a few kinds, each with a number of its own.
inline std::vector<Entry> Entries() {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  static const std::array<const char*, 6> kWhat = {"ﾋﾘｮｳﾀﾞｲ",  "ﾑｷﾞﾀﾞｲｷﾝ", "ﾃﾞﾝｷﾘｮｳｷﾝ",
                                                   "ﾔｻｲﾊﾝﾊﾞｲ", "ﾈﾝﾘｮｳﾋ",   "ｷｶｲﾘｰｽ"};
  std::vector<Entry> entries;
  for (int i = 0; i < kEntries; ++i) {
    int dayOfYear = i * 365 / kEntries;
    int month = 0;
    while (dayOfYear >= kDays[static_cast<std::size_t>(month)]) {
      dayOfYear -= kDays[static_cast<std::size_t>(month)];
      ++month;
    }
    Entry e;
    e.month = month + 1;
    e.day = dayOfYear + 1;
    e.withdrawal = i % 3 != 1;
    e.amount = 1000 + (i * 7919L) % 250000;
    char number[8];
    std::snprintf(number, sizeof number, " %04d", i + 1);
    e.description = std::string(kWhat[static_cast<std::size_t>(i) % kWhat.size()]) + number;
    entries.push_back(e);
  }
  return entries;
}

// The same 800 entries all in May, in date order (a monthly statement).
inline std::vector<Entry> MonthEntries() {
  std::vector<Entry> entries = Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].month = 5;
    entries[i].day = 1 + static_cast<int>(i * 31 / entries.size());
  }
  return entries;
}

// The entries as a download file (Shift-JIS, CR LF).
inline std::string DownloadFile(const std::vector<Entry>& entries) {
  std::vector<std::string> lines;
  for (const Entry& e : entries) {
    testsupport::DetailFields f;
    f.kind = e.withdrawal ? "出金" : "入金";
    f.month = std::to_string(e.month);
    f.day = std::to_string(e.day);
    f.amount = std::to_string(e.amount);
    f.description = e.description;
    lines.push_back(testsupport::DetailLine(f));
  }
  return testsupport::DownloadFileText(lines);
}

// ---- a demo installation

struct Installation {
  std::string drives;  // the drive map, as DOSPLAT_DRIVES takes it
  fs::path root;       // host directory holding A, B and C
  fs::path Program(const std::string& name) const { return root / "C" / "RAV" / name; }
  fs::path DataFile() const { return root / "C" / "RAV" / "DATA" / "TOU.DAT"; }
  // The environment of a program started from C:\RAV as demo/launch starts it.
  std::map<std::string, std::string> Environment() const {
    return {{"DOSPLAT_DRIVES", drives}, {"DOSPLAT_START", "C:\\RAV"}};
  }
};

// A fresh demo installation in the build tree (bench-data/<name>), laid out by
// demo/start, whose drive B: holds only BENCH.API, the 800 entries. In the
// file chooser, which starts in C:\RAV\DATA, the keys Down Down Enter open B:
// and Enter then takes BENCH.API.
inline Installation LayOut(const std::string& name) {
  Installation inst;
  inst.root = fs::path(RAV_BUILD_DIR) / "bench-data" / name;
  const std::string command = "DEMO_BUILD='" + std::string(RAV_BUILD_DIR) + "' DEMO_DIR='" +
                              inst.root.string() + "' '" + RAV_SOURCE_DIR + "/demo/start' --no-run";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run demo/start");
  char line[4096] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  if (pclose(p) != 0 || !got) throw std::runtime_error("demo/start --no-run failed");
  inst.drives = line;
  while (!inst.drives.empty() && (inst.drives.back() == '\n' || inst.drives.back() == '\r')) {
    inst.drives.pop_back();
  }
  const fs::path b = inst.root / "B";
  for (const auto& entry : fs::directory_iterator(b)) fs::remove_all(entry.path());
  std::ofstream(b / "BENCH.API", std::ios::binary) << DownloadFile(Entries());
  return inst;
}

// The keys, as a terminal sends them (xterm in keypad mode).
namespace keys {
inline constexpr std::string_view kDown = "\033OB";
inline constexpr std::string_view kF10 = "\x0e";  // Ctrl-N, the front end's F10
inline constexpr std::string_view kEnter = "\r";
}  // namespace keys

// The environment of a child: ours without the platform's settings, and the
// given entries.
inline std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string name(entry.substr(0, entry.find('=')));
    if (name.starts_with("DOSPLAT_") || set.count(name) != 0 || name.starts_with("LC_")) continue;
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

[[noreturn]] inline void ExecChild(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execvpe(args[0], args.data(), envp.data());
  // What went wrong goes where the child's errors go (a log, as a rule).
  const std::string why = "cannot start " + argv[0] + ": " + std::strerror(errno) + "\n";
  if (write(2, why.data(), why.size()) < 0) _exit(127);
  _exit(127);
}

// A whole program run to its end, as measured from outside.
struct Run {
  double seconds = 0;  // wall time from the fork to its end
  int status = -1;     // exit status; 128 + the signal when killed
  long peakKiB = 0;    // peak resident size (ru_maxrss of wait4)
  double cpu = 0;      // user + system CPU seconds
};

// Runs argv to its end with stdin from /dev/null and stdout and stderr
// appended to `log` (/dev/null when empty), in `cwd`, with the environment
// ChildEnvironment(env).
inline Run RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const fs::path& log = {},
                      const fs::path& cwd = {}, const std::string& stdinFile = "/dev/null");

// The last lines of a log, for an error message.
inline std::string TailOf(const fs::path& log, std::size_t bytes = 2000) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > bytes) text = "..." + text.substr(text.size() - bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "(nothing written)" : text;
}

// CPU time (user + system) of a process so far, from /proc/<pid>/stat.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no /proc stat for the program");
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  // After the name: state is field 3, utime field 14, stime field 15.
  const double ticks = std::stod(f.at(11)) + std::stod(f.at(12));
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A program on a pseudo-terminal of 80x25 with TERM=xterm-256color and a
// UTF-8 locale. Every byte it writes to the terminal is kept.
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
    env.emplace("TERM", "xterm-256color");
    env.emplace("LANG", "C.UTF-8");
    const std::vector<std::string> childEnv = ChildEnvironment(env);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) ExecChild(argv, childEnv);
  }
  ~PtyProgram() { Stop(); }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }
  // Seconds from the start to the last byte read so far.
  double LastByteSeconds() const { return lastByte_; }

  // Reads until no byte has come for quietMs after the first one; raises an
  // error when the program is not quiet within limitMs (a screen that keeps
  // writing). Returns the bytes read by this call.
  std::string ReadUntilQuiet(int quietMs, int limitMs = 10000) {
    const std::size_t from = output_.size();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw std::runtime_error("the program did not go quiet on its terminal");
      const bool any = output_.size() > from;
      const int wait = any ? quietMs : static_cast<int>(left);
      if (!ReadSome(wait)) break;
    }
    return output_.substr(from);
  }

  // Takes whatever the program writes for `seconds`, so that it never blocks
  // on a full terminal.
  void Drain(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      ReadSome(static_cast<int>(std::max<long long>(1, left)));
    }
  }

  void Send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("cannot write to the program's terminal");
    }
  }

  // Sends a key and returns the bytes the program sends back for it.
  std::string Press(std::string_view key, int quietMs = 300) {
    Send(key);
    return ReadUntilQuiet(quietMs);
  }

  // Sends a key and gives the seconds until the first byte the program sends
  // back for it.
  double SecondsToAnswer(std::string_view key, int limitMs = 5000) {
    const std::size_t from = output_.size();
    const auto sent = Clock::now();
    Send(key);
    while (output_.size() == from) {
      if (SecondsSince(sent) * 1000 > limitMs) throw std::runtime_error("no answer to a key");
      ReadSome(limitMs);
    }
    return SecondsSince(sent);
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // The terminal front end restores the terminal on the way out.
      Drain(0.05);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

 private:
  // Reads what has come within waitMs; false when nothing came (or the
  // program has closed its terminal).
  bool ReadSome(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    lastByte_ = SecondsSince(started_);
    AnswerCursorQueries();
    return true;
  }

  // As a terminal does, answers each request for the cursor position (the
  // importer asks one at start-up, to learn how wide the terminal draws a
  // character of ambiguous width): the cursor after one narrow character at
  // the top left. Unanswered, the program waits for the answer in vain.
  void AnswerCursorQueries() {
    static constexpr std::string_view kAsk = "\033[6n";
    for (std::size_t at = output_.find(kAsk, asked_); at != std::string::npos;
         at = output_.find(kAsk, asked_)) {
      asked_ = at + kAsk.size();
      Send("\033[1;2R");
    }
    if (output_.size() >= kAsk.size()) {
      asked_ = std::max(asked_, output_.size() - (kAsk.size() - 1));
    }
  }

  pid_t pid_ = 0;
  int master_ = -1;
  Clock::time_point started_;
  double lastByte_ = 0;
  std::string output_;
  std::size_t asked_ = 0;  // output_ is looked through for cursor requests up to here
};

inline Run RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const fs::path& log,
                      const fs::path& cwd, const std::string& stdinFile) {
  const std::vector<std::string> childEnv = ChildEnvironment(env);
  const std::string out = log.empty() ? std::string("/dev/null") : log.string();
  Run run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(stdinFile.c_str(), O_RDONLY);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || fd < 0) _exit(126);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    ExecChild(argv, childEnv);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  run.seconds = SecondsSince(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// The importer on a terminal, taken to one of its screens by the keys a
// user presses.
enum class Screen { kOpening, kChooser, kReview };

inline std::string Utf8Title(Screen s) {
  switch (s) {
    case Screen::kOpening:
      return "ＪＡバンクのダウンロードファイルのインポート";
    case Screen::kChooser:
      return "ＪＡバンクデータファイル検索";
    case Screen::kReview:
      return "ＪＡバンクデータの表示";
  }
  return "";
}

inline std::unique_ptr<PtyProgram> ImporterAt(const Installation& inst, Screen screen) {
  auto p = std::make_unique<PtyProgram>(std::vector<std::string>{inst.Program("STMTIMP.EXE")},
                                        inst.Environment());
  std::string shown = p->ReadUntilQuiet(300);
  Expect(shown.find(Utf8Title(Screen::kOpening)) != std::string::npos,
         "the importer did not show its opening screen");
  if (screen == Screen::kOpening) return p;
  shown = p->Press(keys::kF10);
  Expect(shown.find(Utf8Title(Screen::kChooser)) != std::string::npos,
         "F10 did not bring the file chooser");
  if (screen == Screen::kChooser) return p;
  p->Press(keys::kDown);
  p->Press(keys::kDown);
  shown = p->Press(keys::kEnter);
  Expect(shown.find("BENCH.API") != std::string::npos, "the chooser did not open B:");
  shown = p->Press(keys::kEnter);
  Expect(shown.find(Utf8Title(Screen::kReview)) != std::string::npos,
         "Enter on BENCH.API did not bring the review screen");
  return p;
}

}  // namespace bench
