// When a kept reading of a directory serves, by the host seam's clock; the
// entries a host gives no kind for; the numbers of aliases.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "tests/support/drives.h"
#include "tests/support/host_calls.h"

namespace {

namespace fs = std::filesystem;
namespace host = plat::host;
using testsupport::ErrorOf;
using testsupport::TempDrives;

// A directory whose entries the host gives without their kind (DT_UNKNOWN).
class NoKinds : public host::Directory {
 public:
  explicit NoKinds(std::unique_ptr<host::Directory> inner) : inner_(std::move(inner)) {}
  std::optional<host::Entry> Next(int& error) override {
    auto e = inner_->Next(error);
    if (e) e->type = DT_UNKNOWN;
    return e;
  }
  int StatEntry(const std::string& name, bool follow, host::FileInfo& out) override {
    return inner_->StatEntry(name, follow, out);
  }

 private:
  std::unique_ptr<host::Directory> inner_;
};

// The host's own calls, with a clock of the test's, directories counted as
// they are opened, and what a stat of a directory tells changed at will.
class Seam : public testsupport::HostCalls {
 public:
  std::time_t now = 0;
  int opened = 0;
  bool refuseRights = false;
  bool noKinds = false;
  std::function<void(host::FileInfo&)> changeStat;

  int OpenDirectory(const fs::path& d, std::unique_ptr<host::Directory>& out) override {
    ++opened;
    if (refuseRights) return EACCES;
    std::unique_ptr<host::Directory> inner;
    if (const int e = host::Posix().OpenDirectory(d, inner); e != 0) return e;
    out = noKinds ? std::make_unique<NoKinds>(std::move(inner)) : std::move(inner);
    return 0;
  }
  int Stat(const fs::path& p, bool follow, host::FileInfo& out) override {
    const int e = host::Posix().Stat(p, follow, out);
    if (e == 0 && changeStat && S_ISDIR(out.mode)) changeStat(out);
    return e;
  }
  int Access(const fs::path& p, int mode) override {
    return refuseRights ? EACCES : host::Posix().Access(p, mode);
  }
  std::time_t Now() override { return now; }
};

// The latest of a directory's two times, in seconds.
std::time_t LastChange(const fs::path& dir) {
  host::FileInfo st;
  EXPECT_EQ(host::Posix().Stat(dir, true, st), 0);
  return std::max(st.modified.tv_sec, st.changed.tv_sec);
}

// A reading of a directory, then a second one after `between`: whether the
// second was the kept one, read again, or refused.
TEST(KeptReadings, ServeOnlyUnderTheRule) {
  enum class Second { kKept, kReadAgain, kRefused70 };
  const struct {
    const char* what;
    std::time_t readAfter;  // seconds after the directory's last change
    bool withDetails;
    std::function<void(Seam&)> between;
    Second second;
  } cases[] = {
      {"settled, unchanged", 3, false, [](Seam&) {}, Second::kKept},
      {"changed 2 s before it was read: not settled", 2, false, [](Seam&) {}, Second::kReadAgain},
      {"changed within the same second", 0, false, [](Seam&) {}, Second::kReadAgain},
      {"with details, always read", 3, true, [](Seam&) {}, Second::kReadAgain},
      {"entries changed (mtime)", 3, false,
       [](Seam& s) { s.changeStat = [](host::FileInfo& st) { ++st.modified.tv_nsec; }; },
       Second::kReadAgain},
      {"the directory itself changed (ctime: its permissions)", 3, false,
       [](Seam& s) { s.changeStat = [](host::FileInfo& st) { ++st.changed.tv_nsec; }; },
       Second::kReadAgain},
      {"another directory in its place (inode)", 3, false,
       [](Seam& s) { s.changeStat = [](host::FileInfo& st) { ++st.inode; }; }, Second::kReadAgain},
      {"another file system (device)", 3, false,
       [](Seam& s) { s.changeStat = [](host::FileInfo& st) { ++st.device; }; }, Second::kReadAgain},
      {"the caller may no longer read it", 3, false, [](Seam& s) { s.refuseRights = true; },
       Second::kRefused70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrives drives("C");
    const fs::path dir = drives.MakeDir("C:\\DL");
    std::ofstream(dir / "A.API") << "a";
    Seam seam;
    seam.now = LastChange(dir) + c.readAfter;
    host::Env* was = host::Use(&seam);
    plat::detail::ForgetDirectoryNames();
    EXPECT_EQ(plat::detail::ListDirectory(dir, c.withDetails)->size(), 1u);
    c.between(seam);
    seam.opened = 0;
    const int error = ErrorOf([&] { plat::detail::ListDirectory(dir, c.withDetails); });
    host::Use(was);
    switch (c.second) {
      case Second::kKept:
        EXPECT_EQ(error, 0);
        EXPECT_EQ(seam.opened, 0) << "read again";
        break;
      case Second::kReadAgain:
        EXPECT_EQ(error, 0);
        EXPECT_EQ(seam.opened, 1) << "the kept reading served";
        break;
      case Second::kRefused70:
        EXPECT_EQ(error, plat::err::kPermissionDenied) << "the kept reading served";
        break;
    }
  }
}

// A host that gives no entry kind: every entry is looked at, and the same
// ones are left out as where it gives them.
TEST(KeptReadings, EntriesWithoutAKindAreLookedAt) {
  TempDrives drives("C");
  const fs::path dir = drives.Host('C');
  const fs::path outside = dir.parent_path() / "OUTSIDE";
  fs::create_directories(outside / "SUB");
  std::ofstream(outside / "SECRET.API") << "secret";
  std::ofstream(dir / "FILE.API") << "file";
  fs::create_directory(dir / "SUB");
  ASSERT_EQ(mkfifo((dir / "PIPE.API").c_str(), 0644), 0);
  fs::create_symlink(dir / "GONE.API", dir / "DANGLING.API");
  fs::create_symlink(outside / "SECRET.API", dir / "OUT.API");
  fs::create_directory_symlink(outside / "SUB", dir / "OUTDIR");
  fs::create_symlink("FILE.API", dir / "LINK.API");
  const auto names = [&](bool noKinds) {
    Seam seam;
    seam.noKinds = noKinds;
    seam.now = 0;  // nothing kept
    host::Env* was = host::Use(&seam);
    plat::detail::ForgetDirectoryNames();
    std::vector<std::string> seen;
    const auto listing = plat::detail::ListDirectory(dir, false);
    for (const plat::detail::DirEntry& e : *listing) {
      seen.push_back(std::string(listing->Dos(e).view()) + (e.isDir ? "/" : ""));
    }
    host::Use(was);
    return seen;
  };
  const std::vector<std::string> expected = {"FILE.API", "LINK.API", "SUB/"};
  EXPECT_EQ(names(false), expected);
  EXPECT_EQ(names(true), expected);
}

// An alias's number is the FNV-1a hash of the host name modulo 99, plus 1
// (so from 1 to 99).
TEST(Aliases, NumberIsTheHashModulo99PlusOne) {
  const struct {
    const char* host;
    const char* alias;
  } cases[] = {
      {"statement_download.api", "STATE~43.API"},  // hash % 99 = 42
      {"Long File Name.text", "LONGF~85.TEX"},     // 84
      {"kessan 2024.txt", "KESSAN~1.TXT"},         // 0: the lowest number
      {".profile", "PROFI~74"},                    // 73
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::detail::AssignDosNames(std::vector<std::string>{c.host}),
              std::vector<std::string>{c.alias})
        << c.host;
  }
}

}  // namespace
