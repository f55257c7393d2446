// The 8.3 names under which host files show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/host.h"
#include "platform/dos/textfile.h"
#include "tests/support/drives.h"
#include "tests/support/host_calls.h"

namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using testsupport::TempDrives;

// DOS name of every entry of the current directory, by the content of its file.
std::map<std::string, std::string> NamesByContent() {
  std::array<std::uint8_t, 44> record{};
  plat::Registers regs;
  regs.ax = 0x1A00;
  regs.dsdx = record.data();
  plat::DosCall(0x21, regs);
  std::vector<std::string> names;
  regs = {};
  regs.ax = 0x4E00;
  regs.cx = 0xFF;
  regs.dsdx = const_cast<char*>("*.*");
  for (plat::DosCall(0x21, regs); (regs.flags & plat::kCarryFlag) == 0; plat::DosCall(0x21, regs)) {
    names.emplace_back(reinterpret_cast<const char*>(record.data() + 30));
    regs = {};
    regs.ax = 0x4F00;
  }
  std::map<std::string, std::string> byContent;
  for (const auto& name : names) {
    plat::OpenInput(name, 1);
    byContent[plat::ReadItem(1)] = name;
    plat::CloseFile(1);
  }
  return byContent;
}

void Write(const fs::path& file) { std::ofstream(file) << file.filename().string(); }

TEST(Names, HowHostNamesShow) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  const struct {
    std::string host;
    std::string dos;  // a regular expression
  } cases[] = {
      {"rav.der", "RAV\\.DER"},
      {"Tou.Dat", "TOU\\.DAT"},
      {"NOEXT", "NOEXT"},
      {"12345678.123", "12345678\\.123"},
      {"longfilename.text", "LONGF~[0-9]+\\.TEX|LONGFI~[0-9]\\.TEX"},
      {"my file.txt", "MYFIL~[0-9]+\\.TXT|MYFILE~[0-9]\\.TXT"},
      {"a.b.c", "AB~[0-9]+\\.C"},
      {".profile", "PROFI~[0-9]+|PROFIL~[0-9]"},
      {"ends.", "ENDS~[0-9]+"},
      {"\xe6\x98\x8e\xe7\xb4\xb0.API", "\x96\xbe\x8d\xd7\\.API"},  // 明細.API, from UTF-8
      {"\x96\xbe\x8d\xd7.TXT", "\x96\xbe\x8d\xd7\\.TXT"},          // the same in Shift-JIS bytes
      {"\xf0\x9f\x90\x84.txt", "_~[0-9]+\\.TXT"},                  // no Shift-JIS form
  };
  for (const auto& k : cases) Write(c / k.host);
  const auto names = NamesByContent();
  for (const auto& k : cases) {
    ASSERT_EQ(names.count(k.host), 1u) << k.host;
    EXPECT_THAT(names.at(k.host), MatchesRegex(k.dos)) << k.host;
    EXPECT_LE(names.at(k.host).size(), 12u);
  }
}

TEST(Names, CaseTwinsAndManyLongNamesStayApart) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  for (const char* name : {"data.txt", "DATA.TXT", "Data.txt"}) Write(c / name);
  for (int i = 0; i < 300; ++i) Write(c / ("statement_" + std::to_string(i) + ".api"));
  const auto names = NamesByContent();
  EXPECT_EQ(names.at("DATA.TXT"), "DATA.TXT");  // the one in upper case keeps the name
  EXPECT_THAT(names.at("data.txt"), MatchesRegex("DATA~[0-9]+\\.TXT"));
  EXPECT_THAT(names.at("Data.txt"), MatchesRegex("DATA~[0-9]+\\.TXT"));
  std::set<std::string> unique;
  for (const auto& [host, dos] : names) unique.insert(dos);
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_EQ(names.size(), 303u);  // and each name led back to its own file
}

TEST(Names, AddingFilesLeavesAliasesAlone) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  for (const char* name : {"kessan_2023.api", "kessan_2024.api", "readme.markdown", "Notes.txt"}) {
    Write(c / name);
  }
  const auto before = NamesByContent();
  for (int i = 0; i < 100; ++i) Write(c / ("kessan_new_" + std::to_string(i) + ".api"));
  Write(c / "notes.txt");
  const auto after = NamesByContent();
  for (const auto& [host, dos] : before) EXPECT_EQ(after.at(host), dos) << host;
}

}  // namespace

namespace {

// Thousands of long names with one beginning, as a statement archive holds
// them: every alias is its own, and each still reads as an 8.3 name.
TEST(Names, ThousandsOfLongNamesWithOneBeginning) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 3000; ++i)
    hosts.push_back("statement-download-" + std::to_string(i) + ".api");
  const std::vector<std::string> dos = plat::detail::AssignDosNames(hosts);
  ASSERT_EQ(dos.size(), hosts.size());
  EXPECT_EQ(std::set<std::string>(dos.begin(), dos.end()).size(), hosts.size());
  for (const std::string& name : dos) {
    EXPECT_THAT(name, MatchesRegex("[A-Z0-9_]{1,7}~[0-9]+\\.API")) << name;
    EXPECT_LE(name.find('.'), 8U) << name;
  }
}

}  // namespace

namespace {

// What each file of `hosts` should show as: the names worked out for the
// set of them.
std::map<std::string, std::string> ExpectedNames(const std::vector<std::string>& hosts) {
  const std::vector<std::string> dos = plat::detail::AssignDosNames(hosts);
  std::map<std::string, std::string> byHost;
  for (std::size_t i = 0; i < hosts.size(); ++i) byHost[hosts[i]] = dos[i];
  return byHost;
}

// Every file gets the name worked out for the files a DOS program can see,
// in a small directory, in one large enough for its names to be worked out
// beside the looking at its entries, and in one where that guess loses
// entries the looking leaves out (a dangling link, a FIFO, a link leading
// outside the drives).
TEST(Names, EveryFileShowsUnderItsOwnName) {
  const struct {
    const char* what;
    int files;
    bool leftOut;
  } cases[] = {
      {"few", 40, false},
      {"many", 700, false},
      {"many, some left out", 700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrives drives("C");
    const fs::path dir = drives.Host('C');
    std::vector<std::string> hosts;
    for (int i = 0; i < c.files; ++i) {
      hosts.push_back("statement_download_" + std::to_string(i) + "_saved.api");
      Write(dir / hosts.back());
    }
    if (c.leftOut) {
      // Of the same family as the others, so that counting them would move
      // the numbers of their aliases.
      fs::create_symlink(dir / "gone.api", dir / "statement_download_dangling.api");
      ASSERT_EQ(mkfifo((dir / "statement_download_pipe.api").c_str(), 0644), 0);
      fs::create_symlink("/", dir / "statement_download_outside.api");
    }
    EXPECT_EQ(NamesByContent(), ExpectedNames(hosts));
  }
}

// The host's own calls, each directory it opens wrapped by `wrap`.
class WrappedListing : public testsupport::HostCalls {
 public:
  using Wrap =
      std::function<std::unique_ptr<plat::host::Directory>(std::unique_ptr<plat::host::Directory>)>;
  explicit WrappedListing(Wrap wrap) : wrap_(std::move(wrap)) {}
  int OpenDirectory(const fs::path& dir, std::unique_ptr<plat::host::Directory>& out) override {
    std::unique_ptr<plat::host::Directory> inner;
    if (const int e = Host().OpenDirectory(dir, inner); e != 0) return e;
    out = wrap_(std::move(inner));
    return 0;
  }

 private:
  Wrap wrap_;
};

// A directory listed in the reverse of the host's order.
class Reversed : public plat::host::Directory {
 public:
  explicit Reversed(std::unique_ptr<plat::host::Directory> inner) : inner_(std::move(inner)) {
    int error = 0;
    while (auto e = inner_->Next(error)) entries_.push_back(*e);
  }
  std::optional<plat::host::Entry> Next(int&) override {
    if (entries_.empty()) return std::nullopt;
    plat::host::Entry e = entries_.back();
    entries_.pop_back();
    return e;
  }
  int StatEntry(const std::string& name, bool follow, plat::host::FileInfo& out) override {
    return inner_->StatEntry(name, follow, out);
  }

 private:
  std::unique_ptr<plat::host::Directory> inner_;
  std::vector<plat::host::Entry> entries_;
};

// A host may list the same names in another order the next time (tmpfs
// lists a file made again last): each keeps its DOS name all the same.
TEST(Names, SameNamesListedInAnotherOrder) {
  TempDrives drives("C");
  const fs::path dir = drives.Host('C');
  std::vector<std::string> hosts;
  for (int i = 0; i < 30; ++i) {
    hosts.push_back("kessan_download_" + std::to_string(i) + ".api");
    Write(dir / hosts.back());
  }
  const auto first = NamesByContent();
  EXPECT_EQ(first, ExpectedNames(hosts));
  WrappedListing reversed([](auto inner) { return std::make_unique<Reversed>(std::move(inner)); });
  plat::host::Env* before = plat::host::Use(&reversed);
  const auto second = NamesByContent();
  plat::host::Use(before);
  EXPECT_EQ(second, first);
}

// The signals blocked in each thread of the process but this one, as
// /proc tells them (SigBlk, in hex).
std::vector<std::string> SignalsBlockedByOtherThreads() {
  std::vector<std::string> masks;
  const std::string self = std::to_string(gettid());
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0)
        masks.push_back(line.substr(line.find_first_not_of(" \t", 7)));
    }
  }
  return masks;
}

// A directory whose entries, as they are looked at, note the signal masks
// of the other threads of the process, if there are any.
class Watched : public plat::host::Directory {
 public:
  Watched(std::unique_ptr<plat::host::Directory> inner, std::vector<std::string>& seen)
      : inner_(std::move(inner)), seen_(seen) {}
  std::optional<plat::host::Entry> Next(int& error) override { return inner_->Next(error); }
  int StatEntry(const std::string& name, bool follow, plat::host::FileInfo& out) override {
    if (seen_.empty()) seen_ = SignalsBlockedByOtherThreads();
    return inner_->StatEntry(name, follow, out);
  }

 private:
  std::unique_ptr<plat::host::Directory> inner_;
  std::vector<std::string>& seen_;
};

// A large directory is read and named on the calling thread alone: no other
// thread runs while its entries are looked at, so every signal still lands
// where the program's handlers expect it.
TEST(Names, ALargeDirectoryIsNamedOnTheCallingThread) {
  TempDrives drives("C");
  const fs::path dir = drives.Host('C');
  for (int i = 0; i < 5000; ++i) {
    std::ofstream(dir / ("statement_download_" + std::to_string(i) + ".api"));
  }
  std::vector<std::string> seen;
  WrappedListing watched(
      [&](auto inner) { return std::make_unique<Watched>(std::move(inner), seen); });
  plat::host::Env* before = plat::host::Use(&watched);
  plat::detail::ForgetDirectoryNames();
  const auto listing = plat::detail::ListDirectory(dir, true);
  plat::host::Use(before);
  EXPECT_EQ(listing->size(), 5000u);
  EXPECT_THAT(seen, ::testing::IsEmpty()) << "a thread worked beside the looking";
}

}  // namespace

namespace {

// The names files show under stay as they were made from one version to the
// next: a DOS program may have kept one (in its settings, in a batch file).
// A family of 400 long names (two spellings of one beginning, which differ
// in their first bytes) runs past the numbers its hash picks from (1 to 99),
// beside case twins, Shift-JIS names and a name in an alias's form; and the
// same without the names that are not ASCII (a directory of ASCII names alone
// is named without looking for double-byte characters), where each shows
// under the same name.
TEST(Names, AliasesStayAsTheyWereMade) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 400; ++i) {
    hosts.push_back((i % 2 == 0 ? "Statement" : "statemeNt") + std::string("-download-") +
                    std::to_string(i) + ".api");
  }
  // 明細_2024年5月分.api
  const std::string may =
      std::string("\xe6\x98\x8e\xe7\xb4\xb0_2024") + "\xe5\xb9\xb4\x35\xe6\x9c\x88\xe5\x88\x86.api";
  for (const std::string& name :
       {std::string("Data.txt"), std::string("data.txt"), std::string("DATA.TXT"),
        std::string("STATEM~1.API"), std::string("my file.txt"), std::string("..a.b.c"), may,
        std::string("\xff\xfe.api")}) {
    hosts.emplace_back(name);
  }
  std::vector<std::string> asciiHosts;
  std::copy_if(hosts.begin(), hosts.end(), std::back_inserter(asciiHosts),
               [](const std::string& h) {
                 return std::all_of(h.begin(), h.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
               });
  ASSERT_EQ(asciiHosts.size(), hosts.size() - 2);
  const auto names = ExpectedNames(hosts);
  const auto asciiNames = ExpectedNames(asciiHosts);
  const struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"Statement-download-0.api", "STATE~50.API"},
      {"statemeNt-download-1.api", "STAT~202.API"},
      {"Statement-download-96.api", "STAT~200.API"},
      {"statemeNt-download-97.api", "STAT~400.API"},
      {"Statement-download-100.api", "STATE~53.API"},
      {"statemeNt-download-149.api", "STAT~229.API"},
      {"statemeNt-download-249.api", "STAT~284.API"},
      {"Statement-download-398.api", "STAT~168.API"},
      {"statemeNt-download-399.api", "STAT~368.API"},
      {"Data.txt", "DATA~38.TXT"},
      {"data.txt", "DATA~36.TXT"},
      {"DATA.TXT", "DATA.TXT"},
      {"STATEM~1.API", "STATEM~1.API"},
      {"my file.txt", "MYFIL~18.TXT"},
      {"..a.b.c", "AB~54.C"},
      {may.c_str(), "\x96\xbe\x8d\xd7_~91.API"},
      {"\xff\xfe.api", "\xff\xfe.API"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(names.at(k.host), k.dos) << k.host;
    if (asciiNames.count(k.host) != 0) {
      EXPECT_EQ(asciiNames.at(k.host), k.dos) << k.host << ", ASCII";
    }
  }
}

}  // namespace
