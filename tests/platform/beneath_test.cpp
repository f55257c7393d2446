// Nothing outside the drives is read or changed, whatever a symlink on the
// way comes to lead to after the directories were listed: every host call
// resolves its path beneath the drive at the moment of the call.
#include "platform/dos/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "shared/cashbook.h"
#include "tests/support/drives.h"
#include "tests/support/toudat_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace host = plat::host;
using testsupport::ErrorOf;
using testsupport::TempDrives;
using toudat::MakeRow;

// The host's own calls, with a clock a day ahead: every reading is kept, as
// it is for directories that stood still a while before they were listed.
// A swap left with it is made at the first call that names `target`: just
// before it, or, for a stat, just after it (the stat that checks a data file
// before SQLite opens it).
class DayAhead : public host::Env {
 public:
  void SwapAt(std::string target, std::function<void()> swap) {
    target_ = std::move(target);
    swap_ = std::move(swap);
  }
  // The swap made just after the check that `target` may be written.
  void SwapAfterAccess(std::string target, std::function<void()> swap) {
    accessTarget_ = std::move(target);
    swap_ = std::move(swap);
  }
  bool Swapped() const { return !swap_; }

  int OpenDirectory(const fs::path& d, std::unique_ptr<host::Directory>& out) override {
    At(d);
    return Posix().OpenDirectory(d, out);
  }
  int Stat(const fs::path& p, bool follow, host::FileInfo& out) override {
    const int e = Posix().Stat(p, follow, out);
    At(p);
    return e;
  }
  int OpenForReading(const fs::path& f, std::unique_ptr<host::ReadableFile>& out) override {
    At(f);
    return Posix().OpenForReading(f, out);
  }
  int WriteWholeFile(const fs::path& f, const std::string& b) override {
    At(f);
    return Posix().WriteWholeFile(f, b);
  }
  int AppendToFile(const fs::path& f, const std::string& b) override {
    At(f);
    return Posix().AppendToFile(f, b);
  }
  int MakeDirectories(const fs::path& d) override { return Posix().MakeDirectories(d); }
  int Remove(const fs::path& f) override {
    At(f);
    return Posix().Remove(f);
  }
  int Access(const fs::path& p, int mode) override {
    const int e = Posix().Access(p, mode);
    if (swap_ && (mode & W_OK) != 0 && !accessTarget_.empty() && p.filename() == accessTarget_) {
      std::exchange(swap_, {})();
    }
    return e;
  }
  int Canonical(const fs::path& p, fs::path& out) override { return Posix().Canonical(p, out); }
  std::time_t Now() override { return Posix().Now() + 86400; }

 private:
  static host::Env& Posix() { return host::Posix(); }
  void At(const fs::path& p) {
    if (swap_ && !target_.empty() && p.filename() == target_) std::exchange(swap_, {})();
  }
  std::string target_;
  std::string accessTarget_;
  std::function<void()> swap_;
};

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below `dir` with its bytes (a FIFO by its name alone).
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    all[name] = e.is_regular_file() ? Bytes(e.path()) : std::string("(not a file)");
  }
  return all;
}

// C:\DL leads through the hop C:\HOPS\H1 to C:\IN\REAL, which holds a
// download, a data file and a file to delete; OUTSIDE, beside the drive,
// holds the same names with other contents, and SECRET.API.
class Swaps {
 public:
  Swaps() {
    const fs::path c = drives_.Host('C');
    fs::create_directories(c / "IN" / "REAL");
    fs::create_directories(c / "IN" / "PIPES");
    fs::create_directories(c / "HOPS");
    fs::create_directories(outside_);
    for (const fs::path& dir : {c / "IN" / "REAL", outside_}) {
      std::ofstream(dir / "STMT.API") << (dir == outside_ ? "outside" : "inside");
      std::ofstream(dir / "DROP.DAT") << "drop";
      testsupport::MakeDataFile(dir, {MakeRow(1, 1, 1, "one", 1, 0)},
                                {.leftoverIndexes = {"BUMIDX"}});
    }
    std::ofstream(outside_ / "SECRET.API") << "secret";
    for (const char* name : {"STMT.API", "TOU.DAT", "DROP.DAT", "NEW.TXT"}) {
      EXPECT_EQ(mkfifo((c / "IN" / "PIPES" / name).c_str(), 0644), 0);
    }
    fs::create_directory_symlink("../IN/REAL", c / "HOPS" / "H1");
    fs::create_directory_symlink("HOPS/H1", c / "DL");
    before_ = Contents(outside_);
  }
  fs::path C() const { return drives_.Host('C'); }
  const fs::path& Outside() const { return outside_; }
  std::map<std::string, std::string> OutsideAsBefore() const { return before_; }
  // Points the link `link` (below C:) at `target`.
  void Repoint(const fs::path& link, const fs::path& target) const {
    fs::remove(C() / link);
    fs::create_directory_symlink(target, C() / link);
  }

 private:
  TempDrives drives_{"C"};
  fs::path outside_ = drives_.Host('C').parent_path() / "OUTSIDE";
  std::map<std::string, std::string> before_;
};

struct Swap {
  const char* what;
  bool leadsOut;  // else to FIFOs inside the drive
  std::function<void(const Swaps&)> make;
};

const Swap kSwaps[] = {
    {"the target directory replaced by a link out", true,
     [](const Swaps& s) {
       fs::remove_all(s.C() / "IN" / "REAL");
       fs::create_directory_symlink(s.Outside(), s.C() / "IN" / "REAL");
     }},
    {"the second hop re-pointed out", true,
     [](const Swaps& s) { s.Repoint("HOPS/H1", s.Outside()); }},
    {"the second hop re-pointed out by a relative link", true,
     [](const Swaps& s) { s.Repoint("HOPS/H1", "../../OUTSIDE"); }},
    {"the second hop re-pointed to FIFOs", false,
     [](const Swaps& s) { s.Repoint("HOPS/H1", "../IN/PIPES"); }},
};

// Each operation as a program makes it; true when it was refused.
struct Operation {
  const char* what;
  const char* target;  // the name it uses the way for
  bool openFirst;      // the data file opened before the swap, written after
  std::function<bool()> run;
};

bool Refused(const std::function<void()>& op) { return ErrorOf(op) != 0; }

// The names a directory search of C:\DL finds.
std::vector<std::string> SearchOfDl() {
  std::array<std::uint8_t, 44> record{};
  plat::Registers r;
  r.ax = 0x1A00;
  r.dsdx = record.data();
  plat::DosCall(0x21, r);
  std::vector<std::string> names;
  r = {};
  r.ax = 0x4E00;
  r.cx = 0x10;
  static char pattern[] = "C:\\DL\\*.*";
  r.dsdx = pattern;
  for (plat::DosCall(0x21, r); (r.flags & plat::kCarryFlag) == 0; plat::DosCall(0x21, r)) {
    names.emplace_back(reinterpret_cast<const char*>(&record[30]));
    r = {};
    r.ax = 0x4F00;
  }
  return names;
}

void OpenBook() {
  plat::isam::OpenTable("C:\\DL\\TOU.DAT", rav::kCashBookTable, rav::kCashBookChannel,
                        rav::CashBookLayout());
}

// The rows of the open data file deleted as the undo of an import deletes
// them, in a transaction of their own; false when that failed.
bool UndoneRows() {
  sqlite3* db = plat::isam::sql::Connection(rav::kCashBookChannel);
  return sqlite3_exec(db, "BEGIN; DELETE FROM GENKIN WHERE NO = 1; COMMIT", nullptr, nullptr,
                      nullptr) == SQLITE_OK;
}

const Operation kOperations[] = {
    {"the chooser's search", "DL", false,
     [] {  // raised (the directory is not there), or nothing of outside found
       std::vector<std::string> names;
       if (Refused([&] { names = SearchOfDl(); })) return true;
       return std::find(names.begin(), names.end(), "SECRET.API") == names.end() &&
              std::find(names.begin(), names.end(), "STMT.API") == names.end();
     }},
    {"the reader's open", "STMT.API", false,
     [] { return Refused([] { plat::OpenInput("C:\\DL\\STMT.API", 1); }); }},
    {"the writer's rows", "TOU.DAT", false,
     [] {
       return Refused([] {
         OpenBook();
         plat::isam::InsertRow(rav::kCashBookChannel, rav::ToRecord(MakeRow(2, 1, 2, "x", 2, 0)));
       });
     }},
    {"the writer's rows, the data file open before the swap", "TOU.DAT", true,
     [] {
       return Refused([] {
         plat::isam::BeginTransaction(rav::kCashBookChannel);
         plat::isam::InsertRow(rav::kCashBookChannel, rav::ToRecord(MakeRow(2, 1, 2, "x", 2, 0)));
         plat::isam::CommitTransaction(rav::kCashBookChannel);
       });
     }},
    {"the start-up check's drop", "TOU.DAT", false,
     [] {
       return Refused([] {
         OpenBook();
         plat::isam::DropIndex(rav::kCashBookChannel, "BUMIDX");
       });
     }},
    {"the undo's deletion of rows", "TOU.DAT", false,
     [] { return Refused([] { OpenBook(); }) || !UndoneRows(); }},
    {"the undo's deletion of rows, the data file open before the swap", "TOU.DAT", true,
     [] { return !UndoneRows(); }},
    {"a deletion", "DROP.DAT", false,
     [] { return Refused([] { plat::DeleteFile("C:\\DL\\DROP.DAT"); }); }},
    {"a new file written", "NEW.TXT", false,
     [] {
       return Refused([] {
         const int e = host::Current().AppendToFile(plat::HostPath("C:\\DL\\NEW.TXT"), "x");
         if (e != 0) host::RaiseHostError(e, host::Names::kFile, "NEW.TXT");
       });
     }},
};

// Each swap made after the way was listed and kept, or at the moment the
// operation uses it (after every look-up of the names on the way).
// The descriptors the process holds.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(Beneath, NoSwapOnTheWayLeadsOutOfTheDrives) {
  const std::size_t descriptors = OpenDescriptors();
  for (const host::Resolver resolver : {host::Resolver::kKernel, host::Resolver::kWalk}) {
    const host::Resolver before = host::UseResolver(resolver);
    for (const bool atUse : {false, true}) {
      for (const Swap& swap : kSwaps) {
        for (const Operation& op : kOperations) {
          if (atUse && op.openFirst) continue;  // the same as before: nothing looks up
          SCOPED_TRACE(std::string(resolver == host::Resolver::kKernel ? "openat2" : "walk") +
                       (atUse ? ", at the use, " : ", after the listing, ") + swap.what + ", " +
                       op.what);
          plat::ResetDosForTests();
          const Swaps world;
          DayAhead later;
          host::Env* was = host::Use(&later);
          // The way is seen, and kept, while it leads inside.
          EXPECT_EQ(SearchOfDl().size(), 5u);  // ".", "..", and the three files
          EXPECT_EQ(plat::FindFile("C:\\DL\\STMT.API"), "C:\\DL\\STMT.API");
          if (op.openFirst) OpenBook();
          if (atUse) {
            later.SwapAt(op.target, [&] { swap.make(world); });
          } else {
            swap.make(world);
          }
          // A data file already open is written where it is, and its journal
          // made where the way leads now, inside the drive.
          const bool refused = op.run();
          EXPECT_TRUE(later.Swapped());
          if (swap.leadsOut || !op.openFirst) {
            EXPECT_TRUE(refused) << "not refused";
          }
          plat::isam::CloseTable(rav::kCashBookChannel);
          plat::CloseAllFiles();
          host::Use(was);
          EXPECT_EQ(Contents(world.Outside()), world.OutsideAsBefore());
        }
      }
    }
    host::UseResolver(before);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor left open";
}

// The same ways, left as they are, are followed: a link inside a drive, or
// into another, by either resolver.
TEST(Beneath, LinksThatStayInsideAreFollowed) {
  for (const host::Resolver resolver : {host::Resolver::kKernel, host::Resolver::kWalk}) {
    SCOPED_TRACE(resolver == host::Resolver::kKernel ? "openat2" : "walk");
    const host::Resolver before = host::UseResolver(resolver);
    plat::ResetDosForTests();
    const Swaps world;
    EXPECT_EQ(SearchOfDl().size(), 5u);
    plat::OpenInput("C:\\DL\\STMT.API", 1);
    EXPECT_EQ(plat::ReadItem(1), "inside");
    plat::CloseFile(1);
    OpenBook();
    plat::isam::InsertRow(rav::kCashBookChannel, rav::ToRecord(MakeRow(2, 1, 2, "x", 2, 0)));
    plat::isam::DropIndex(rav::kCashBookChannel, "BUMIDX");
    plat::isam::CloseTable(rav::kCashBookChannel);
    plat::DeleteFile("C:\\DL\\DROP.DAT");
    EXPECT_FALSE(fs::exists(world.C() / "IN" / "REAL" / "DROP.DAT"));
    // An absolute link to a directory of the same drive leads where it says.
    fs::create_directory_symlink(world.C() / "IN" / "REAL", world.C() / "ABS");
    EXPECT_EQ(plat::FindFile("C:\\ABS\\STMT.API"), "C:\\ABS\\STMT.API");
    plat::OpenInput("C:\\ABS\\STMT.API", 2);
    EXPECT_EQ(plat::ReadItem(2), "inside");
    plat::CloseFile(2);
    host::UseResolver(before);
  }
}

// A download that is a FIFO, or a link to one, never holds the reader in
// open(), and is no file to read.
TEST(Beneath, AFifoIsNoFileToRead) {
  TempDrives drives("C");
  ASSERT_EQ(mkfifo((drives.Host('C') / "PIPE.API").c_str(), 0644), 0);
  host::FileInfo st;
  std::unique_ptr<host::ReadableFile> in;
  EXPECT_EQ(host::Posix().OpenForReading(drives.Host('C') / "PIPE.API", in), ENOENT);
  EXPECT_NE(host::Posix().AppendToFile(drives.Host('C') / "PIPE.API", "x"), 0);
  EXPECT_EQ(host::Posix().Stat(drives.Host('C') / "PIPE.API", true, st), 0);
  EXPECT_TRUE(S_ISFIFO(st.mode));
}

}  // namespace

namespace {

// The drive's directory named through a link above it (as a home directory
// may be): SQLite is still kept beneath the drive. The way is swapped out
// once the data file is open, before its first change: the journal is not
// made outside, nothing there changes.
TEST(Beneath, ADriveNamedThroughALinkAboveItKeepsSqliteBeneath) {
  plat::ResetDosForTests();
  const Swaps world;
  const fs::path via = world.C().parent_path() / "VIA";
  fs::create_directory_symlink(".", via);
  plat::SetDriveMap({{'C', via / "C"}});
  DayAhead later;
  host::Env* was = host::Use(&later);
  // The store checks that the data file's directory may be written after
  // SQLite opened the file.
  later.SwapAfterAccess("DL", [&] { world.Repoint("HOPS/H1", world.Outside()); });
  EXPECT_NE(ErrorOf([] {
              OpenBook();
              plat::isam::InsertRow(rav::kCashBookChannel,
                                    rav::ToRecord(MakeRow(2, 1, 2, "x", 2, 0)));
            }),
            0);
  EXPECT_TRUE(later.Swapped());
  plat::isam::CloseTable(rav::kCashBookChannel);
  host::Use(was);
  EXPECT_EQ(Contents(world.Outside()), world.OutsideAsBefore());
}

}  // namespace

namespace {

// The walk looks at the last name of a path, then opens it. A link put in
// the name's place between the two is looked at again: followed while it
// stays inside the drive, refused as any link that leads out.
// C:\IN holds STMT.API and OTHER.API, C:\KEEP another OTHER.API; OUTSIDE,
// beside the drive, a STMT.API of its own.
class LinkAtTheOpen {
 public:
  LinkAtTheOpen() : before_(host::UseResolver(host::Resolver::kWalk)) {
    fs::create_directories(In());
    fs::create_directories(C() / "KEEP");
    fs::create_directories(outside_);
    std::ofstream(In() / "STMT.API") << "looked at";
    std::ofstream(In() / "OTHER.API") << "other";
    std::ofstream(C() / "KEEP" / "OTHER.API") << "kept";
    std::ofstream(outside_ / "STMT.API") << "outside";
  }
  ~LinkAtTheOpen() {
    host::UseLastOpen({});
    host::UseResolver(before_);
  }
  LinkAtTheOpen(const LinkAtTheOpen&) = delete;
  LinkAtTheOpen& operator=(const LinkAtTheOpen&) = delete;
  fs::path C() const { return drives_.Host('C'); }
  fs::path In() const { return C() / "IN"; }
  const fs::path& Outside() const { return outside_; }

  // Opens C:\IN\<name> to add to it, made when missing, and adds "+": the
  // error number of the open.
  static int Append(const std::string& name) {
    int fd = -1;
    const int e = host::OpenBeneath(plat::HostPath("C:\\IN\\" + name),
                                    O_WRONLY | O_APPEND | O_CREAT, 0644, fd);
    if (e == 0) {
      EXPECT_EQ(write(fd, "+", 1), 1);
      close(fd);
    }
    return e;
  }

 private:
  TempDrives drives_{"C"};
  fs::path outside_ = drives_.Host('C').parent_path() / "OUTSIDE";
  host::Resolver before_;
};

// Every file below `dir` with its bytes, a link by its target.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    if (e.is_symlink()) {
      all[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      all[name] = Bytes(e.path());
    }
  }
  return all;
}

// Puts a link to `target` in the place of `name` in `dir`.
void LinkInPlace(int dir, const std::string& name, const std::string& target) {
  if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
    ADD_FAILURE() << name << ": " << std::strerror(errno);
  }
  ASSERT_EQ(symlinkat(target.c_str(), dir, name.c_str()), 0) << std::strerror(errno);
}

TEST(Beneath, ALinkPutInPlaceOfTheLastNameIsLookedAtAgain) {
  struct Case {
    const char* what;
    const char* name;    // in C:\IN: there and looked at, or new
    std::string target;  // of the link swapped in
    int error;           // of the open
    const char* added;   // the file that took the "+", below C:
  };
  const std::vector<Case> cases = {
      {"a relative link beside it", "STMT.API", "OTHER.API", 0, "IN/OTHER.API"},
      {"a relative link up and down the drive", "STMT.API", "../KEEP/OTHER.API", 0,
       "KEEP/OTHER.API"},
      {"an absolute link into the drive", "STMT.API", "@C/IN/OTHER.API", 0, "IN/OTHER.API"},
      {"an absolute link out", "STMT.API", "@OUTSIDE/STMT.API", EXDEV, nullptr},
      {"a relative link out", "STMT.API", "../../OUTSIDE/STMT.API", EXDEV, nullptr},
      {"a new name taken by a link beside it", "NEW.TXT", "OTHER.API", 0, "IN/OTHER.API"},
      {"a new name taken by a link out", "NEW.TXT", "@OUTSIDE/NEW.TXT", EXDEV, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LinkAtTheOpen world;
    // "@C" and "@OUTSIDE" stand for the host paths of those directories.
    std::string target = c.target;
    if (target.starts_with("@C/")) target = (world.C() / target.substr(3)).string();
    if (target.starts_with("@OUTSIDE/")) target = (world.Outside() / target.substr(9)).string();
    const std::map<std::string, std::string> outsideBefore = Tree(world.Outside());
    std::map<std::string, std::string> expected = Tree(world.C());
    expected[std::string("IN/") + c.name] = "-> " + target;
    if (c.added != nullptr) expected[c.added] += "+";
    int swaps = 0;
    host::UseLastOpen([&](int dir, const char* name, int flags, mode_t mode) {
      if (name == std::string(c.name) && swaps++ == 0) LinkInPlace(dir, name, target);
      return openat(dir, name, flags, mode);
    });
    const int e = LinkAtTheOpen::Append(c.name);
    EXPECT_EQ(e, c.error) << std::strerror(e);
    EXPECT_EQ(swaps, 1);
    host::UseLastOpen({});
    EXPECT_EQ(Tree(world.C()), expected);
    EXPECT_EQ(Tree(world.Outside()), outsideBefore);
  }
}

// A link put in the name's place for every open, and a file back in its
// place for every look: the walk gives up after as many links as the kernel
// follows, with ELOOP.
TEST(Beneath, ALinkAtEveryOpenEndsInELOOP) {
  const LinkAtTheOpen world;
  const std::map<std::string, std::string> outsideBefore = Tree(world.Outside());
  int opens = 0;
  host::UseLastOpen([&](int dir, const char* name, int flags, mode_t mode) {
    if (name != std::string("STMT.API") || ++opens > 1000) {  // a walk without a bound ends here
      return openat(dir, name, flags, mode);
    }
    LinkInPlace(dir, name, "OTHER.API");
    const int fd = openat(dir, name, flags, mode);
    const int e = errno;
    unlinkat(dir, name, 0);
    const int file = openat(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    close(file);
    errno = e;
    return fd;
  });
  EXPECT_EQ(LinkAtTheOpen::Append("STMT.API"), ELOOP);
  EXPECT_GT(opens, 1) << "not looked at again";
  EXPECT_LE(opens, 41);  // one more than the links the walk follows
  EXPECT_EQ(Tree(world.Outside()), outsideBefore);
}

}  // namespace
