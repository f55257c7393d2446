// The directory scan on real directories under a test drive map.
#include "importer/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "importer/globals.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/testing/faults.h"
#include "platform/text/sjis.h"
#include "tests/support/drives.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The tests here read what the scan leaves in program-wide tables. Each scan test builds a
// temporary drive map, sets the browse path, runs the scan and then collects the filled slots
// through the helpers below, which split them into directory entries and drive entries. The fault
// tests also inject DOS errors, script the keys that answer them and record the screen before each
// key. Two tests call the find routine directly, without a scan. Slots are compared as whole
// fixed-length strings, so padding counts as much as names.
std::string Slot(int i) {
  const auto& entry = stmtimp::DirectoryList[static_cast<std::size_t>(i)];
  return std::string(entry.data(), entry.size());
}

// An unused slot holds 20 NUL bytes. A slot of 20 blanks would therefore count as filled.
bool SlotEmpty(int i) { return Slot(i) == std::string(20, '\0'); }

// The filled slots, in list order, each with its kind.
struct Listed {
  std::vector<std::string> entries;  // directory entries (not drives)
  std::vector<int> kinds;            // kinds of those entries
  std::vector<std::string> drives;   // drive entries
};

// Slots are counted from 1, and reading stops at the first empty one or after slot 100, so a gap
// in the list would hide everything behind it. The drive flag of a slot, not its text, decides
// which vector it goes to.
Listed ListedEntries() {
  Listed listed;
  for (int i = 1; i <= 100 && !SlotEmpty(i); ++i) {
    if (stmtimp::DriveSlots[static_cast<std::size_t>(i)]) {
      listed.drives.push_back(Slot(i));
    } else {
      // Drive entries have to form the tail of the list. The expectation does not stop the loop,
      // so a misplaced entry is still collected and the caller's own comparison runs too.
      EXPECT_THAT(listed.drives, IsEmpty()) << "directory entry after a drive entry at " << i;
      listed.entries.push_back(Slot(i));
      listed.kinds.push_back(stmtimp::DirectoryKinds[static_cast<std::size_t>(i)]);
    }
  }
  return listed;
}

// Five visible characters and 15 blanks make up the full 20 bytes of a slot, so the result can be
// compared directly with what Slot returns.
std::string Drive(char letter) { return std::string("- ") + letter + " -" + std::string(15, ' '); }

// Keeps the order of the letters, so comparing with the listed drives checks their order as well
// as their presence. An empty string gives an empty list.
std::vector<std::string> Drives(std::string_view letters) {
  std::vector<std::string> out;
  for (char c : letters) out.push_back(Drive(c));
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { stmtimp::AllocateProgramData(); }

  // Without an argument the key script is empty, which suits scans that are expected to finish
  // without asking anything.
  void Scan(std::vector<std::string> keys = {}) {
    plat::UseScriptedKeys(std::move(keys));
    stmtimp::ScanDirectory();
  }
};

// The fixture mixes names that must pass with names that must not: MYAPI counts although it has no
// extension, OLD.API is listed as a directory, and API.DAT and DATA.TXT are left out because their
// names do not end in API.
TEST_F(ScanTest, ListsSubdirectoriesAndDownloadFilesByteForByte) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.MakeDir("C:\\FARM\\OLD.API");
  drives.WriteFile("C:\\FARM\\JA0401.API", std::string(1234, 'x'));
  drives.WriteFile("C:\\FARM\\ABCDEFGH.API", std::string(345, 'x'));
  drives.WriteFile("C:\\FARM\\MYAPI", "");
  drives.WriteFile("C:\\FARM\\DATA.TXT", "text");
  drives.WriteFile("C:\\FARM\\API.DAT", "text");
  plat::ChangeDirectory("C:\\FARM");
  stmtimp::BrowsePath = "C:\\FARM";

  Scan();

  const Listed listed = ListedEntries();
  // A directory's name is padded to 15 columns before the mark. A file's name is followed by six
  // blanks and the size, and the whole is cut or padded to 20: JA0401.API takes 10 + 6 + 4 = 20
  // exactly, ABCDEFGH.API takes 12 + 6 and leaves room for two digits of 345, and MYAPI takes 5 +
  // 6 + 1 and gets 8 blanks.
  EXPECT_THAT(listed.entries, UnorderedElementsAre("..             <dir>",  //
                                                   "DATA           <dir>",  //
                                                   "OLD.API        <dir>",  //
                                                   "JA0401.API      1234",  //
                                                   "ABCDEFGH.API      34",  //
                                                   "MYAPI      0        "));
  for (std::size_t i = 0; i < listed.entries.size(); ++i) {
    const bool file = listed.entries[i].find("<dir>") == std::string::npos;
    // Files carry kind -1 and directories 0. Unused slots hold 0 as well, so the kind tells the
    // two apart only for slots known to be filled.
    EXPECT_EQ(listed.kinds[i], file ? -1 : 0) << listed.entries[i];
  }
  EXPECT_THAT(listed.drives, IsEmpty());  // drive A is missing: no drive is listed
  EXPECT_FALSE(stmtimp::EntriesLeftOut);
}

// The list keeps the order in which the directory's walk returns the entries:
// files and directories are not grouped.
TEST_F(ScanTest, KeepsTheOrderOfTheWalk) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\B.API", "b");
  drives.MakeDir("C:\\C");
  drives.WriteFile("C:\\D.API", "d");
  drives.MakeDir("C:\\E");
  stmtimp::BrowsePath = "C:\\";
  std::vector<std::string> walked;
  stmtimp::FindBuffer buffer{};
  std::int16_t attribute = 0;
  std::int16_t count = 0;
  // A count of 0 starts the walk; the later calls continue it through the same buffer and count
  // until an empty name marks the end.
  for (std::string name; !(name = stmtimp::FindEntry("*.*", attribute, buffer, count)).empty();) {
    walked.push_back(name);
  }
  // Guards the comparison below: if the walk itself returned files and directories in separate
  // groups, equal lists would not show that the scan leaves the order alone.
  ASSERT_THAT(walked, ElementsAre("B.API", "C", "D.API", "E"));  // files and directories mixed

  Scan();

  std::vector<std::string> listed;
  for (const std::string& entry : ListedEntries().entries) {
    // Cutting at the first blank drops the size or the directory mark and leaves the bare name, as
    // the walk returned it.
    listed.push_back(entry.substr(0, entry.find(' ')));
  }
  EXPECT_EQ(listed, walked);
}

TEST_F(ScanTest, RootHasNoParentEntry) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  stmtimp::BrowsePath = "C:\\";

  Scan();

  EXPECT_THAT(ListedEntries().entries, ElementsAre("FARM           <dir>"));
}

TEST_F(ScanTest, EmptyRootYieldsOnlyDriveEntries) {
  testsupport::TempDrives drives("AC");
  plat::ChangeDrive("C");
  stmtimp::BrowsePath = "C:\\";

  Scan();

  const Listed listed = ListedEntries();
  EXPECT_THAT(listed.entries, IsEmpty());
  EXPECT_EQ(listed.drives, Drives("A"));  // B is missing: probing stops there
}

// The volume label is no entry either, also when its name ends in "API".
TEST_F(ScanTest, HiddenFilesAndTheVolumeLabelAreLeftOutAndHiddenDirectoriesListed) {
  testsupport::TempDrives drives("C");
  // A host name beginning with "." is a hidden entry.
  std::filesystem::create_directory(drives.Host('C') / ".SECRET");
  { std::ofstream(drives.Host('C') / ".HIDDEN.API") << "x"; }
  // The label ends in API so that the name filter alone would let it through; it has to be left
  // out for being a label.
  plat::SetVolumeLabel('C', "BANKDATAAPI");
  stmtimp::BrowsePath = "C:\\";

  Scan();
  // Reset before the assertions, because a failing ASSERT leaves the test at once and would skip a
  // reset placed after it.
  plat::SetVolumeLabel('C', "");

  const Listed listed = ListedEntries();
  ASSERT_EQ(listed.entries.size(), 1u);
  EXPECT_EQ(listed.entries[0].rfind("SECR", 0), 0u);  // under an alias such as SECRE~7
  // The mark starts at offset 15, behind the padded name, whatever alias the directory was given.
  EXPECT_EQ(listed.entries[0].substr(15), "<dir>");
  EXPECT_EQ(listed.kinds[0], 0);
}

struct DriveCase {
  const char* present;
  const char* listed;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.present << " lists " << c.listed; }

class DriveProbeTest : public ScanTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveProbeTest, ListsDrivesFromAUpToTheFirstMissingLetter) {
  testsupport::TempDrives drives(GetParam().present);
  // Follows whichever directory the map makes current, so the same body serves every map.
  stmtimp::BrowsePath = plat::CurrentDirectory();

  Scan();

  EXPECT_EQ(ListedEntries().drives, Drives(GetParam().listed));
}

// ABCE stops at the missing D, so E is not listed although it exists. C and BC list nothing
// because A is missing, even though the current drive is there. With 26 drives present the list
// still ends at X, which makes 24 drive entries the maximum.
INSTANTIATE_TEST_SUITE_P(
    Maps, DriveProbeTest,
    ::testing::Values(DriveCase{"ABCE", "ABC"}, DriveCase{"C", ""}, DriveCase{"BC", ""},
                      DriveCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"}));

// Each drive keeps a current directory of its own. The scan must bring back the current drive and
// leave the directories of the other drives as they were, including E, which lies behind the
// missing D.
TEST_F(ScanTest, CurrentDriveAndEveryDirectoryComeBack) {
  testsupport::TempDrives drives("ABCE");
  drives.MakeDir("A:\\IN");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.MakeDir("E:\\X");
  plat::ChangeDirectory("A:\\IN");
  plat::ChangeDirectory("E:\\X");
  plat::ChangeDrive("C");
  plat::ChangeDirectory("C:\\FARM\\DATA");
  stmtimp::BrowsePath = "C:\\FARM\\DATA";

  Scan();

  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
  EXPECT_EQ(plat::CurrentDirectory("A"), "A:\\IN");
  EXPECT_EQ(plat::CurrentDirectory("E"), "E:\\X");
}

TEST_F(ScanTest, SecondScanLeavesNoTraceOfTheFirst) {
  testsupport::TempDrives drives("ABC");
  for (int i = 0; i < 30; ++i) drives.WriteFile("C:\\BIG\\F" + std::to_string(i) + ".API", "x");
  drives.MakeDir("C:\\SMALL");
  plat::ChangeDrive("C");
  plat::ChangeDirectory("C:\\BIG");
  stmtimp::BrowsePath = "C:\\BIG";
  Scan();
  // The 30 files and the parent entry. With the three drives the first scan fills slots 1 to 34,
  // so the second one has plenty to clear away.
  ASSERT_EQ(ListedEntries().entries.size(), 31u);

  plat::ChangeDirectory("C:\\SMALL");
  stmtimp::BrowsePath = "C:\\SMALL";
  Scan();

  EXPECT_THAT(ListedEntries().entries, ElementsAre("..             <dir>"));
  // The second scan uses slot 1 for the parent entry and 2 to 4 for drives A to C. From 5 on, the
  // text, kind and drive flag must all be back at their empty values, since a stale value in any
  // one table would describe an entry that is gone.
  for (int i = 5; i <= 100; ++i) {
    EXPECT_TRUE(SlotEmpty(i)) << i;
    EXPECT_EQ(stmtimp::DirectoryKinds[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_FALSE(stmtimp::DriveSlots[static_cast<std::size_t>(i)]) << i;
  }
}

TEST_F(ScanTest, ClearsTheScreenInNormalColours) {
  testsupport::TempDrives drives("C");
  stmtimp::BrowsePath = "C:\\";
  plat::UseScriptedKeys({});
  // Leaves unusual colours and some text behind, so the checks show that the scan itself resets
  // the colours and wipes the row.
  plat::SetColour(0, 5);
  plat::MoveCursor(10, 10);
  plat::PrintText("LEFTOVER");

  stmtimp::ScanDirectory();

  EXPECT_EQ(plat::Screen().Bytes(10), std::string(80, ' '));
  EXPECT_EQ(plat::Screen().Foreground(), 7);
  EXPECT_EQ(plat::Screen().Background(), 0);
}

// At most 100 entries; the drive entries always fit, the directory's entries
// beyond the room left are left out and the list says so.
struct CapCase {
  int files;
  int listedFiles;
  bool leftOut;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.files << " files"; }

class EntryCapTest : public ScanTest, public ::testing::WithParamInterface<CapCase> {};

// The files lie in the root, so no parent entry takes a slot and the room for files is 100 less
// the three drives.
TEST_P(EntryCapTest, KeepsTheDriveEntries) {
  testsupport::TempDrives drives("ABC");
  for (int i = 0; i < GetParam().files; ++i) {
    drives.WriteFile("C:\\F" + std::to_string(i) + ".API", "x");
  }
  plat::ChangeDrive("C");
  stmtimp::BrowsePath = "C:\\";

  Scan();

  const Listed listed = ListedEntries();
  EXPECT_EQ(static_cast<int>(listed.entries.size()), GetParam().listedFiles);
  EXPECT_EQ(listed.drives, Drives("ABC"));
  EXPECT_EQ(stmtimp::EntriesLeftOut, GetParam().leftOut);
}

// 97 files fill the room exactly and leave the flag clear; 98 is the first count that drops a file
// and sets it; 150 shows that the listed number stays at 97 however many are dropped.
INSTANTIATE_TEST_SUITE_P(Counts, EntryCapTest,
                         ::testing::Values(CapCase{97, 97, false}, CapCase{98, 97, true},
                                           CapCase{150, 97, true}));

TEST_F(ScanTest, FindEntryWalksAndEnds) {
  testsupport::TempDrives drives("C");
  // 70000 bytes is more than 16 bits can hold (65535), so the size check fails if only the low
  // half of the size is read.
  drives.WriteFile("C:\\ONLY.API", std::string(70000, 'x'));
  stmtimp::FindBuffer buffer{};
  // Starts at a value that is not a result, so the later checks prove that the call writes the
  // attribute.
  std::int16_t attribute = 99;
  std::int16_t count = 0;

  EXPECT_EQ(stmtimp::FindEntry("*.API", attribute, buffer, count), "ONLY.API");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(attribute & stmtimp::kAttrDirectory, 0);
  EXPECT_EQ(stmtimp::FoundSize(buffer), 70000u);

  // With count at 1 the call continues the walk and does not use the pattern. At the end it
  // returns an empty name and sets count and attribute back to 0, so the same variables are ready
  // for a new walk.
  EXPECT_EQ(stmtimp::FindEntry("ignored", attribute, buffer, count), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(attribute, 0);
}

// Two walks at once, each with its own record: every call points DOS at its
// own record again.
TEST_F(ScanTest, FindEntryKeepsInterleavedWalksApart) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\A1.API", "x");
  drives.WriteFile("C:\\A2.API", "x");
  drives.WriteFile("C:\\B1.TXT", "x");
  drives.WriteFile("C:\\B2.TXT", "x");
  stmtimp::FindBuffer a{}, b{};
  std::int16_t attrA = 0, attrB = 0, countA = 0, countB = 0;
  std::vector<std::string> namesA, namesB;

  namesA.push_back(stmtimp::FindEntry("*.API", attrA, a, countA));
  namesB.push_back(stmtimp::FindEntry("*.TXT", attrB, b, countB));
  namesA.push_back(stmtimp::FindEntry("*.API", attrA, a, countA));
  namesB.push_back(stmtimp::FindEntry("*.TXT", attrB, b, countB));
  namesA.push_back(stmtimp::FindEntry("*.API", attrA, a, countA));

  // The third call on the first walk returns the empty end marker; the second walk is called only
  // twice and is not run to its end. A mix-up of the records would show as a name from the other
  // pattern or as an early end.
  EXPECT_THAT(namesA, UnorderedElementsAre("A1.API", "A2.API", ""));
  EXPECT_THAT(namesB, UnorderedElementsAre("B1.TXT", "B2.TXT"));
}

// ---- The scan's own error handling -------------------------------------

class ScanFaultTest : public ScanTest {
 protected:
  // The base set-up comes first, since it allocates the program's tables. The directory holds one
  // download file, so an undisturbed walk lists two entries, the parent and the file; the tests
  // below count against that.
  void SetUp() override {
    ScanTest::SetUp();
    drives_.MakeDir("C:\\FARM");
    drives_.WriteFile("C:\\FARM\\JA0401.API", "x");
    plat::ChangeDrive("C");
    plat::ChangeDirectory("C:\\FARM");
    stmtimp::BrowsePath = "C:\\FARM";
  }

  // Runs the scan with the keys; notes the screen before each key.
  void ScanWithKeys(std::vector<std::string> keys) {
    // The callback writes to this fixture, and the handle is kept until the scan has returned. One
    // record is added for each key, so the size of the vector also tells how many keys were asked
    // for.
    const plat::HookHandle watch =
        plat::UseScriptedKeys(std::move(keys), [this](const plat::ScreenModel& screen) {
          // The message area at the right edge: 16 columns from 65 reach column 80 on row 17, and
          // the 11 columns on row 18 hold the way out.
          screens_.push_back({screen.Utf8(17, 65, 16), screen.Utf8(18, 65, 11)});
        });
    // Called directly because the Scan helper would install its own key script in place of the
    // watched one.
    stmtimp::ScanDirectory();
  }

  testsupport::TempDrives drives_{"ABC"};
  std::vector<std::vector<std::string>> screens_;
};

TEST_F(ScanFaultTest, DiskMediaErrorOnADriveAnsweredWithEscDeletesFfDat) {
  drives_.WriteFile("C:\\FARM\\FF.DAT", "scratch");
  // A second file of the same name in the root shows that only the one in the current directory is
  // deleted.
  drives_.WriteFile("C:\\FF.DAT", "other");
  plat::InjectFault(plat::FaultPoint::ChangeDrive, plat::err::kDiskMedia);

  ScanWithKeys({plat::key::kEsc});

  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_THAT(screens_[0], ElementsAre("ディスクの異常！", "終了 ＥＳＣ"));
  EXPECT_EQ(plat::FindFile("C:\\FARM\\FF.DAT"), "");
  EXPECT_EQ(plat::FindFile("C:\\FF.DAT"), "C:\\FF.DAT");
  // Drive A failed: probing ended there; the walk's entries are kept.
  const Listed listed = ListedEntries();
  EXPECT_EQ(listed.entries.size(), 2u);
  EXPECT_THAT(listed.drives, IsEmpty());
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
  // The message stays until the next scan clears the screen.
  EXPECT_EQ(plat::Screen().Utf8(17, 65, 16), "ディスクの異常！");
}

// ESC deletes FF.DAT, and here there is none. A missing file must not lead to a second report,
// which would show up as another recorded screen.
TEST_F(ScanFaultTest, EscWithoutFfDatIsNoError) {
  plat::InjectFault(plat::FaultPoint::ChangeDrive, plat::err::kDiskMedia);

  ScanWithKeys({plat::key::kEsc});  // no further key is waited for

  EXPECT_EQ(screens_.size(), 1u);
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
}

TEST_F(ScanFaultTest, DiskMediaErrorAnsweredWithAnotherKeyRetries) {
  drives_.WriteFile("C:\\FARM\\FF.DAT", "scratch");
  // The fault strikes twice, so both scripted keys are used up and the third attempt succeeds. Any
  // repeated report beyond that would need a third key.
  plat::InjectFault(plat::FaultPoint::ChangeDrive, plat::err::kDiskMedia, 2);

  ScanWithKeys({"x", " "});  // twice the message, then the retry succeeds

  EXPECT_EQ(screens_.size(), 2u);
  // Only ESC deletes the file; retrying leaves it in place.
  EXPECT_EQ(plat::FindFile("C:\\FARM\\FF.DAT"), "C:\\FARM\\FF.DAT");
  EXPECT_EQ(ListedEntries().drives, Drives("ABC"));
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
}

TEST_F(ScanFaultTest, DiskMediaErrorInTheWalk) {
  plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kDiskMedia);
  ScanWithKeys({"x"});
  EXPECT_EQ(ListedEntries().entries.size(), 2u);  // retried: the whole walk

  screens_.clear();
  plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kDiskMedia);
  ScanWithKeys({plat::key::kEsc});
  const Listed listed = ListedEntries();
  // The walk was given up: only the way out of the directory is listed.
  EXPECT_THAT(listed.entries, ElementsAre(".." + std::string(13, ' ') + "<dir>"));
  // Giving up the walk leaves the error number behind for the listing, and the drives are still
  // probed. A failure on a drive, by contrast, ends the probing.
  EXPECT_EQ(stmtimp::ListingFault, plat::err::kDiskMedia);
  EXPECT_EQ(listed.drives, Drives("ABC"));
}

// One injected error whose handling does not show the disk message, with the keys it uses up and
// what the list still holds afterwards.
struct QuietFault {
  plat::FaultPoint point;
  int number;
  std::vector<std::string> keys;  // keys the handling waits for
  int listedEntries;
  const char* listedDrives;
};
void PrintTo(const QuietFault& f, std::ostream* os) {
  *os << "error " << f.number << " at point " << static_cast<int>(f.point);
}

class ScanQuietFaultTest : public ScanFaultTest,
                           public ::testing::WithParamInterface<QuietFault> {};

TEST_P(ScanQuietFaultTest, GoesOnAfterTheFailedStep) {
  const QuietFault& f = GetParam();
  plat::InjectFault(f.point, f.number);

  ScanWithKeys(f.keys);

  // One screen is recorded per key, so an empty key list demands that the scan goes on without
  // waiting.
  EXPECT_EQ(screens_.size(), f.keys.size());
  // The place of the disk message stays blank, which separates these errors from the disk media
  // error even when a key is waited for.
  for (const auto& shown : screens_) EXPECT_EQ(shown[0], std::string(16, ' '));
  const Listed listed = ListedEntries();
  EXPECT_EQ(static_cast<int>(listed.entries.size()), f.listedEntries);
  EXPECT_EQ(listed.drives, Drives(f.listedDrives));
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
}

// A failed drive change keeps both walk entries but lists no drive, because it strikes at A. A
// failed find leaves only the parent entry, yet A to C are still listed. Permission denied waits
// for one key in either place, while the not-ready and unavailable errors pass without one.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ScanQuietFaultTest,
    ::testing::Values(
        QuietFault{plat::FaultPoint::ChangeDrive, plat::err::kDiskNotReady, {}, 2, ""},
        QuietFault{plat::FaultPoint::ChangeDrive, plat::err::kDeviceUnavailable, {}, 2, ""},
        QuietFault{plat::FaultPoint::ChangeDrive, plat::err::kPermissionDenied, {"x"}, 2, ""},
        // A walk that fails lists ".." all the same, the way out.
        QuietFault{plat::FaultPoint::FindFirst, plat::err::kPermissionDenied, {"x"}, 1, "ABC"},
        // "." comes first and is skipped; the walk ends at the failed find next.
        QuietFault{plat::FaultPoint::FindNext, plat::err::kDiskNotReady, {}, 1, "ABC"}));

}  // namespace
