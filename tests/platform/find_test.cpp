// Directory search through interrupt 21h, functions 1Ah, 4Eh and 4Fh.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/testing/faults.h"
#include "tests/support/drives.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using testsupport::ErrorAsNobody;
using testsupport::ErrorOf;
using testsupport::TempDrives;

// Two bytes for each kanji make a stem of four, so the name fits 8.3 and needs no alias.
const std::string kYokin = "\x97\x61\x8b\xe0.API";  // 預金.API in Shift-JIS

// One find record and the calls on it.
struct Finder {
  // Bytes 0 to 20 carry the walk's state from one call to the next and must not be touched between
  // them; the fields follow from 21, and the name has the 14 bytes from 30.
  std::array<std::uint8_t, 44> record{};
  // After a failed call this is the DOS error number, such as 18 at the end of a walk.
  std::uint16_t ax = 0;

  // Sets the transfer address (1Ah) again before every call, because it is one setting for the
  // whole process: without that, two Finders used in turn would write into each other's records.
  // The function number goes in the high byte of ax, so 0x4E is passed as 0x4E00. A clear carry
  // flag means success; host faults are thrown as DosError instead.
  bool Call(std::uint16_t function, const char* pattern = nullptr, std::uint16_t mask = 0) {
    plat::Registers set;
    set.ax = 0x1A00;
    set.dsdx = record.data();
    plat::DosCall(0x21, set);
    plat::Registers regs;
    regs.ax = static_cast<std::uint16_t>(function << 8);
    regs.cx = mask;
    regs.dsdx = const_cast<char*>(pattern);
    plat::DosCall(0x21, regs);
    ax = regs.ax;
    return (regs.flags & plat::kCarryFlag) == 0;
  }
  // The default mask asks for every kind of entry, hidden ones and directories included. The
  // pattern has to live only until the call returns, since Next goes on from the record alone.
  bool First(const std::string& pattern, std::uint16_t mask = 0xFF) {
    return Call(0x4E, pattern.c_str(), mask);
  }
  bool Next() { return Call(0x4F); }
  // Relies on the zero byte after the name; the longest 8.3 name has 12 characters, so it always
  // fits in the 14 bytes.
  std::string Name() const { return reinterpret_cast<const char*>(record.data() + 30); }
  std::uint8_t Attr() const { return record[21]; }
  std::uint32_t Size() const {
    // The top byte is cast before its shift: as a plain int, a value of 0x80 or more would move
    // into the sign bit. The size 0xFFFFFFFF checked in OddHostEntries needs this.
    return record[26] | record[27] << 8 | record[28] << 16 |
           static_cast<std::uint32_t>(record[29]) << 24;
  }
};

// Every name of a walk, in the order returned.
std::vector<std::string> Names(const std::string& pattern, std::uint16_t mask = 0xFF) {
  Finder f;
  std::vector<std::string> names;
  // Stops at the first failed call whatever its error number, so an empty result can mean no match
  // as well as a bad path. Tests that care which it was use a Finder and look at ax.
  for (bool ok = f.First(pattern, mask); ok; ok = f.Next()) names.push_back(f.Name());
  return names;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving applies on that day, so the hour given is the
  // hour the local clock shows, which is what a record holds.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A fresh C: for each test, with FARM as its current directory and one entry of each sort the
// search treats differently: plain and lower-case names, a long name, a Shift-JIS name, names with
// a leading dot, and a directory that looks like a file (OLD.API). The files differ in content and
// mostly in size, so a mix-up of entries shows. Names and sizes here are repeated in the
// expectations below; a new entry changes several of them.
class FindTest : public ::testing::Test {
 protected:
  FindTest() {
    drives_.MakeDir("C:\\FARM\\DATA");
    drives_.MakeDir("C:\\FARM\\OLD.API");
    drives_.MakeDir("C:\\FARM\\.git");
    drives_.WriteFile("C:\\FARM\\.secret", "hid");
    drives_.WriteFile("C:\\FARM\\longfilename.text", "long");
    drives_.WriteFile("C:\\FARM\\預金.API", "yokin");
    drives_.WriteFile("C:\\FARM\\JA0401.API", std::string(1234, 'x'));
    drives_.WriteFile("C:\\FARM\\data.txt", "d");
    const fs::path abc = drives_.WriteFile("C:\\FARM\\ABCDEFGH.API", std::string(345, 'x'));
    // An even second, because DOS time counts in steps of two: 30 is stored as 15 and comes back
    // whole.
    const std::time_t when = LocalTime(2024, 3, 15, 10, 20, 30);
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, abc.c_str(), times, 0);
    plat::ChangeDirectory("C:\\FARM");
  }
  TempDrives drives_{"C"};
};

TEST_F(FindTest, WalkGivesDotsFirstThenNamesInOrder) {
  Finder f;
  struct Seen {
    std::string name;
    std::uint8_t attr;
    std::uint32_t size;
  };
  std::vector<Seen> seen;
  for (bool ok = f.First("*.*", 0xFF); ok; ok = f.Next())
    seen.push_back({f.Name(), f.Attr(), f.Size()});
  EXPECT_EQ(f.ax, 18);  // no more files
  ASSERT_EQ(seen.size(), 11u);
  std::vector<std::string> names;
  for (const auto& s : seen) names.push_back(s.name);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  // The sort order is by unsigned bytes, which puts the Shift-JIS name, starting with 0x97, after
  // the ASCII ones.
  EXPECT_TRUE(std::is_sorted(names.begin() + 2, names.end()));
  EXPECT_EQ(names[2], "ABCDEFGH.API");
  EXPECT_EQ(names[3], "DATA");
  EXPECT_EQ(names[4], "DATA.TXT");
  // Only the start of an alias is compared, as its number comes from a hash of the host name. With
  // a two-digit number five letters of the stem remain, with one digit six, so "LONGF" holds
  // either way; the leading dot is dropped.
  EXPECT_THAT(names[5], StartsWith("GIT~"));
  EXPECT_EQ(names[6], "JA0401.API");
  EXPECT_THAT(names[7], StartsWith("LONGF"));
  EXPECT_EQ(names[8], "OLD.API");
  EXPECT_THAT(names[9], StartsWith("SECRE"));
  EXPECT_EQ(names[10], kYokin);
  // 0x10 is a directory, 0x20 a file's archive bit and 0x02 hidden, which a leading dot on the
  // host gives. So .git shows 0x10 + 0x02 = 0x12 and .secret 0x20 + 0x02 = 0x22.
  const std::uint8_t attrs[] = {0x10, 0x10, 0x20, 0x10, 0x20, 0x12, 0x20, 0x20, 0x10, 0x22, 0x20};
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].attr, attrs[i]) << names[i];
  EXPECT_EQ(seen[6].size, 1234u);
  EXPECT_EQ(seen[10].size, 5u);
  EXPECT_EQ(seen[3].size, 0u);
}

// A directory too large to be put in order by comparing names alone walks in
// the order of its DOS names all the same: 8.3 names, aliases of long names
// of one beginning and of many, case twins and Shift-JIS names, with every
// entry staying, and with entries left out (dangling links), after which the
// names are worked out again for those that stay.
TEST(FindLargeDirectory, WalksInTheOrderOfItsNames) {
  for (const bool leftOut : {false, true}) {
    TempDrives drives("C");
    const fs::path dir = drives.Host('C');
    std::size_t files = 0;
    const auto make = [&](const std::string& name) {
      std::ofstream(dir / name) << name;
      ++files;
    };
    for (int i = 0; i < 150; ++i) {
      make("bank_statement_download_" + std::to_string(i) + ".api");
      // The step of 7 makes the names in an order that is not sorted, yet no number comes twice:
      // up to i = 142 they are multiples of 7 (994 at most), and from i = 143 they wrap to 1, 8
      // and so on to 43.
      make(std::to_string(i * 7 % 1000) + "_kessan.txt");
      make(std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i) + ".TXT");
      make((i % 2 == 0 ? "Report-" : "report-") + std::to_string(i) + ".csv");
    }
    for (int i = 0; i < 30; ++i)
      make("\xe6\x98\x8e\xe7\xb4\xb0" + std::to_string(i) + ".api");  // 明細
    if (leftOut) {
      for (int i = 0; i < 20; ++i) {
        // Made without `make`, so the links are not counted in `files`: the walk is expected to
        // leave them out.
        fs::create_symlink(dir / "nowhere", dir / ("gone_" + std::to_string(i) + ".api"));
      }
    }
    plat::ChangeDirectory("C:\\");
    const std::vector<std::string> names = Names("*.*");
    // The root of a drive has no "." or "..", so the count is exact: 4 * 150 + 30 = 630 names.
    EXPECT_EQ(names.size(), files) << "left out: " << leftOut;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "left out: " << leftOut;
    // In a sorted list equal names stand side by side, so this finds any alias given to two files.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "left out: " << leftOut;
  }
}

TEST_F(FindTest, RecordBytes) {
  Finder f;
  ASSERT_TRUE(f.First("ABCDEFGH.API"));
  // Hour, minute and half the seconds give 0x528F, and years since 1980, month and day give
  // 0x586F; the low byte is stored first, as 8F 52 and 6F 58.
  const std::uint16_t time = 10 << 11 | 20 << 5 | 30 / 2;
  const std::uint16_t date = (2024 - 1980) << 9 | 3 << 5 | 15;
  const std::uint8_t expected[] = {
      0x20,                                            // 21 attribute: archive
      time & 0xFF, time >> 8, date & 0xFF, date >> 8,  // 22 time, 24 date
      0x59,        0x01,      0x00,        0x00,       // 26 size 345, little-endian
      'A',         'B',       'C',         'D',       'E', 'F', 'G',
      'H',         '.',       'A',         'P',       'I', 0,   0};  // 30 name, zero
  EXPECT_THAT(std::vector<std::uint8_t>(f.record.begin() + 21, f.record.end()),
              ElementsAreArray(expected));

  // The same record is used again on purpose: this name is four bytes shorter than the last one,
  // so the zeros expected after it show that the old tail is cleared.
  ASSERT_TRUE(f.First(kYokin));
  const std::uint8_t yokin[] = {0x97, 0x61, 0x8b, 0xe0, '.', 'A', 'P', 'I', 0, 0, 0, 0, 0, 0};
  EXPECT_THAT(std::vector<std::uint8_t>(f.record.begin() + 30, f.record.end()),
              ElementsAreArray(yokin));
  EXPECT_EQ(f.Size(), 5u);
}

// A record holds the years 1980 to 2107: a file changed before them shows
// 1980-01-01 00:00:00, one changed after them 2107-12-31 23:59:58, one within
// them its own time.
TEST_F(FindTest, TimesOutsideTheDosYearsShowAsTheNearestTheyHold) {
  constexpr std::uint16_t kFirstDate = 0 << 9 | 1 << 5 | 1;
  constexpr std::uint16_t kLastTime = 23 << 11 | 59 << 5 | 29;
  constexpr std::uint16_t kLastDate = 127 << 9 | 12 << 5 | 31;
  struct Case {
    const char* name;
    std::time_t when;
    std::uint16_t time;
    std::uint16_t date;
  };
  const Case cases[] = {
      {"EPOCH.TXT", 0, 0, kFirstDate},
      {"BEFORE.TXT", LocalTime(1979, 12, 31, 23, 59, 58), 0, kFirstDate},
      {"FIRST.TXT", LocalTime(1980, 1, 1, 0, 0, 0), 0, kFirstDate},
      {"SECOND.TXT", LocalTime(1980, 1, 1, 0, 0, 2), 1, kFirstDate},
      {"LAST.TXT", LocalTime(2107, 12, 31, 23, 59, 58), kLastTime, kLastDate},
      {"AFTER.TXT", LocalTime(2108, 1, 1, 0, 0, 0), kLastTime, kLastDate},
      {"FAR.TXT", LocalTime(2200, 6, 1, 12, 0, 0), kLastTime, kLastDate},
  };
  // Sets and reads back every time before the first check, since a file system may clamp or wrap a
  // time it cannot hold; the search would then be judged on a wrong input.
  for (const Case& c : cases) {
    const fs::path file = drives_.WriteFile(std::string("C:\\FARM\\") + c.name, "t");
    const timespec times[2] = {{c.when, 0}, {c.when, 0}};
    struct stat st {};
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0 || stat(file.c_str(), &st) != 0 ||
        st.st_mtime != c.when) {
      GTEST_SKIP() << "the file system here does not hold the time of " << c.name;
    }
  }
  for (const Case& c : cases) {
    Finder f;
    ASSERT_TRUE(f.First(c.name)) << c.name;
    EXPECT_EQ(f.record[22] | f.record[23] << 8, c.time) << c.name;
    EXPECT_EQ(f.record[24] | f.record[25] << 8, c.date) << c.name;
  }
}

TEST_F(FindTest, AliasesAndHiddenNamesLeadBackToTheirFiles) {
  // Each file's content, by the beginning of its DOS name.
  const std::pair<std::string, std::string> contents[] = {
      {"ABCDEFGH.API", std::string(345, 'x')},
      {"DATA.TXT", "d"},
      {"JA0401.API", std::string(1234, 'x')},
      {"LONGF", "long"},
      {"SECRE", "hid"},
      {kYokin, "yokin"},
  };
  std::size_t files = 0;
  for (const std::string& name : Names("*.*")) {
    if (name == "." || name == ".." || name == "DATA" || name == "OLD.API") continue;
    EXPECT_LE(name.size(), 12u) << name;
    // An alias of a directory cannot be opened as a file, so it is proved by entering it and
    // coming back; a failure throws and ends the test.
    if (name.rfind("GIT~", 0) == 0) {
      plat::ChangeDirectory(name);
      plat::ChangeDirectory("..");
      continue;
    }
    const auto content = std::find_if(std::begin(contents), std::end(contents),
                                      [&](const auto& c) { return name.rfind(c.first, 0) == 0; });
    ASSERT_NE(content, std::end(contents)) << name;
    ++files;
    EXPECT_EQ(plat::FindFile(name), name);
    plat::OpenInput(name, 1);
    EXPECT_EQ(plat::ReadItem(1), content->second) << name;
    plat::CloseFile(1);
  }
  // Guards against a file missing from the walk, which the loop alone would pass over.
  EXPECT_EQ(files, std::size(contents));
}

TEST_F(FindTest, AttributeMask) {
  const struct {
    std::uint16_t mask;
    std::vector<std::string> names;  // besides the plain files
  } cases[] = {
      {0x00, {}},
      {0x01, {}},
      {0x10, {".", "..", "DATA", "OLD.API"}},
      {0x02, {"SECRE"}},
      {0x12, {".", "..", "DATA", "GIT~", "OLD.API", "SECRE"}},
      {0x16, {".", "..", "DATA", "GIT~", "OLD.API", "SECRE"}},
  };
  const std::vector<std::string> plain = {"ABCDEFGH.API", "DATA.TXT", "JA0401.API", "LONGF",
                                          kYokin};
  // Hidden and directory entries appear only if the mask has each of those bits they carry: .git
  // has both, so neither 0x10 nor 0x02 alone lists it, but 0x12 does. Plain files come with every
  // mask here.
  for (const auto& c : cases) {
    std::vector<std::string> expected = plain;
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = Names("*.*", c.mask);
    for (auto& name : got) {  // aliases compared by their stable part
      for (const char* prefix : {"GIT~", "LONGF", "SECRE"}) {
        if (name.rfind(prefix, 0) == 0) name = prefix;
      }
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "mask " << c.mask;
  }
}

TEST_F(FindTest, Patterns) {
  EXPECT_THAT(Names("*.API", 0x10), ElementsAre("ABCDEFGH.API", "JA0401.API", "OLD.API", kYokin));
  EXPECT_THAT(Names("*.api", 0x00), ElementsAre("ABCDEFGH.API", "JA0401.API", kYokin));
  // A pattern without a dot matches only names without an extension, unlike "*.*", which takes
  // those with and without one.
  EXPECT_THAT(Names("*", 0x10), ElementsAre(".", "..", "DATA"));
  EXPECT_THAT(Names("?ATA.*", 0x10), ElementsAre("DATA", "DATA.TXT"));
  EXPECT_THAT(Names("data.txt"), ElementsAre("DATA.TXT"));
  EXPECT_THAT(Names("JA*"), ElementsAre());
  EXPECT_THAT(Names("JA*.*"), ElementsAre("JA0401.API"));
  plat::ChangeDirectory("\\");
  EXPECT_THAT(Names("C:\\FARM\\JA*.*"), ElementsAre("JA0401.API"));
  EXPECT_THAT(Names("farm\\data\\*.*"), ElementsAre(".", ".."));
  EXPECT_THAT(Names("C:*.*"), ElementsAre("FARM"));  // a drive's root: no "." or ".."
}

TEST_F(FindTest, FailuresSetTheCarryFlag) {
  const struct {
    const char* pattern;
    std::uint16_t ax;
  } cases[] = {
      {"*.XYZ", 2}, {"NOSUCH\\*.*", 3}, {"DATA.TXT\\*.*", 3}, {"BAD*\\*.*", 3}, {"DATA\\", 2},
  };
  // 2 is file not found and 3 path not found: a wildcard in the directory part counts as a bad
  // path, while a path ending in a backslash has a good directory and no name to find.
  for (const auto& c : cases) {
    Finder f;
    EXPECT_FALSE(f.First(c.pattern)) << c.pattern;
    EXPECT_EQ(f.ax, c.ax) << c.pattern;
  }
  Finder f;
  ASSERT_TRUE(f.First("JA0401.API"));
  EXPECT_FALSE(f.Next());
  EXPECT_EQ(f.ax, 18);
  EXPECT_FALSE(f.Next());
  EXPECT_EQ(f.ax, 18);
  EXPECT_FALSE(f.Call(0x30));  // a function not served
  EXPECT_EQ(f.ax, 1);
}

TEST_F(FindTest, WalksAreSnapshotsAndRunSideBySide) {
  Finder a;
  Finder b;
  ASSERT_TRUE(a.First("*.API", 0));
  ASSERT_TRUE(b.First("DATA\\*.*", 0x10));
  // The walk's names were gathered by First, so the removed file is still returned. DATA is empty,
  // so walk `b` has only ".." left after its First and adds a single entry.
  fs::remove(drives_.Host('C') / "FARM" / "JA0401.API");
  std::vector<std::string> names{a.Name()};
  while (a.Next()) {
    names.push_back(a.Name());
    if (b.Next()) names.push_back("b:" + b.Name());
  }
  EXPECT_THAT(names, ElementsAre("ABCDEFGH.API", "JA0401.API", "b:..", kYokin));
}

TEST_F(FindTest, OnlyTheLatestWalksAreKept) {
  Finder first;
  ASSERT_TRUE(first.First("*.*"));
  // Sixteen walks are kept at once; starting the sixteenth of these drops the oldest, which then
  // ends with 18 like a finished walk.
  std::vector<Finder> later(16);
  for (auto& f : later) ASSERT_TRUE(f.First("*.*"));
  EXPECT_FALSE(first.Next());
  EXPECT_EQ(first.ax, 18);
  for (auto& f : later) EXPECT_TRUE(f.Next());
  // A record whose state bytes were overwritten ends its walk.
  std::memset(later[0].record.data(), 0x41, 21);
  EXPECT_FALSE(later[0].Next());
}

TEST_F(FindTest, HostFaultsRaiseErrors) {
  Finder f;
  plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kDiskMedia);
  EXPECT_EQ(ErrorOf([&] { f.First("*.*"); }), plat::err::kDiskMedia);
  ASSERT_TRUE(f.First("*.*"));
  plat::InjectFault(plat::FaultPoint::FindNext, plat::err::kDiskNotReady);
  EXPECT_THROW(f.Next(), plat::DosError);
  EXPECT_TRUE(f.Next());
  EXPECT_EQ(f.Name(), "..");  // the failed call took nothing

  // A directory the user may not read.
  fs::permissions(drives_.Host('C').parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(drives_.Host('C'), fs::perms::all);
  // Execute without read: the directory can be entered but not listed, for its owner as well. The
  // directories above it are opened first so that the refusal comes from FARM itself.
  fs::permissions(drives_.Host('C') / "FARM", fs::perms::owner_exec | fs::perms::others_exec);
  EXPECT_EQ(ErrorAsNobody([] { Finder().First("*.*"); }), plat::err::kPermissionDenied);
}

// A Unix socket bound at `path` (the socket itself is closed again; its
// entry stays).
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that strcpy has room for the closing zero.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Host entries that are neither a file nor a directory are not listed, and a
// link that leads nowhere does not make the whole directory fail; a file of
// 4 GiB or more shows the largest size the record holds rather than a wrapped one.
TEST_F(FindTest, OddHostEntries) {
  struct Case {
    const char* name;  // of the directory that holds the entry
    std::function<void(const fs::path& dir)> make;
    std::vector<std::string> names;  // the walk of the directory
    std::uint32_t lastSize = 0;      // size in the record of the last entry
  };
  const std::vector<Case> cases = {
      {"FIFO",
       [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "PIPE.API").c_str(), 0644), 0); },
       {".", "..", "A.API"},
       1},
      {"SOCKET", [](const fs::path& d) { MakeSocket(d / "SOCK.API"); }, {".", "..", "A.API"}, 1},
      {"DANGLE",
       [](const fs::path& d) { fs::create_symlink(d / "NOWHERE", d / "GONE.API"); },
       {".", "..", "A.API"},
       1},
      {"LOOP",
       [](const fs::path& d) { fs::create_symlink(d / "LOOP.API", d / "LOOP.API"); },
       {".", "..", "A.API"},
       1},
      {"BIG",
       [](const fs::path& d) {
         std::ofstream(d / "BIG.API").put('x');
         // Cut to 32 bits this size would show as 5.
         fs::resize_file(d / "BIG.API", (std::uint64_t{1} << 32) + 5);  // sparse
       },
       {".", "..", "A.API", "BIG.API"},
       0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = drives_.MakeDir(std::string("C:\\ODD\\") + c.name);
    drives_.WriteFile(std::string("C:\\ODD\\") + c.name + "\\A.API", "a");
    c.make(dir);
    const std::string pattern = std::string("C:\\ODD\\") + c.name + "\\*.*";
    std::vector<std::string> names;
    EXPECT_NO_THROW(names = Names(pattern));
    EXPECT_EQ(names, c.names);
    Finder f;
    // The failed call that ends the walk leaves the entry fields alone, so the record still holds
    // the last entry when its size is read.
    for (bool ok = f.First(pattern); ok; ok = f.Next()) {
    }
    EXPECT_EQ(f.Size(), c.lastSize);
  }
}

// A device node needs root to be made.
TEST_F(FindTest, DeviceIsNotListed) {
  const fs::path dir = drives_.MakeDir("C:\\DEV");
  drives_.WriteFile("C:\\DEV\\A.API", "a");
  if (mknod((dir / "NULL.API").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device node needs root (CAP_MKNOD): " << std::strerror(errno);
  }
  EXPECT_THAT(Names("C:\\DEV\\*.*"), ElementsAre(".", "..", "A.API"));
}

TEST_F(FindTest, VolumeLabelOnlyWhereAskedFor) {
  plat::SetVolumeLabel('c', "farmdisk123");
  // The label is cut after eight characters and put in upper case. It comes ahead of FARM although
  // it sorts after it, and only for a search in the root: the relative search below runs in FARM
  // and must not show it.
  EXPECT_THAT(Names("C:\\*.*", 0xFF), ElementsAre("FARMDISK.123", "FARM"));
  EXPECT_THAT(Names("C:\\*.*", 0x08), ElementsAre("FARMDISK.123"));
  EXPECT_THAT(Names("C:\\*.*", 0x10), ElementsAre("FARM"));
  EXPECT_THAT(Names("*.*", 0xFF), ::testing::Not(::testing::Contains("FARMDISK.123")));
  Finder f;
  ASSERT_TRUE(f.First("C:\\*.*", 0xFF));
  EXPECT_EQ(f.Attr(), 0x08);
  plat::SetVolumeLabel('C', "");
  EXPECT_THAT(Names("C:\\*.*", 0x08), ElementsAre());
}

}  // namespace
