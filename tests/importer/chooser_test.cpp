// The file chooser with the screen model, scripted keys and real directories.
#include "importer/chooser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/import_step.h"
#include "importer/scan.h"
#include "importer/writer.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/testing/faults.h"
#include "platform/text/sjis.h"
#include "shared/handover.h"
#include "tests/support/drives.h"
#include "tests/support/importstep_lines.h"
#include "tools/toudat/toudat.h"

namespace {

using plat::key::kDown;
using plat::key::kEnter;
using plat::key::kEsc;
using plat::key::kUp;

std::string Slot(int i) {
  const auto& entry = stmtimp::DirectoryList[static_cast<std::size_t>(i)];
  return std::string(entry.data(), entry.size());
}

// What the chooser shows, read off the screen.
struct View {
  std::string path;               // row 4 from column 21, trailing blanks removed
  int highlight = 0;              // window row of the highlight (1 to 16), 0 for none
  std::vector<std::string> rows;  // the 16 window rows, 20 bytes each
};

View ViewOf(const plat::ScreenModel& s) {
  View v;
  v.path = std::string(sjis::TrimRight(s.Bytes(4, 21, 39)));
  for (int w = 1; w <= 16; ++w) {
    v.rows.push_back(s.Bytes(w + 4, 30, 20));
    if (s.At(w + 4, 30).bg != 0) {
      EXPECT_EQ(v.highlight, 0) << "two highlighted rows";
      v.highlight = w;
    }
  }
  return v;
}

// Keys moving the highlight from one slot down or up to another.
std::vector<std::string> Moves(int from, int to) {
  return std::vector<std::string>(static_cast<std::size_t>(std::abs(to - from)),
                                  to > from ? kDown : kUp);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stmtimp::AllocateProgramData();
    stmtimp::StartDirectory = "C:\\";
    stmtimp::BrowsePath = "C:\\";
    stmtimp::ImporterState = 2;
    stmtimp::SelectedEntry = 1;
  }

  // The slot in which the scan of `dosDirectory` lists the entry beginning with
  // `prefix` (the platform's order of entries is not sorted).
  int SlotIn(const std::string& dosDirectory, const std::string& prefix) {
    plat::UseScriptedKeys({});
    plat::ChangeDrive(dosDirectory);
    plat::ChangeDirectory(dosDirectory);
    stmtimp::ScanDirectory();
    for (int i = 1; i <= 100; ++i) {
      if (Slot(i).rfind(prefix, 0) == 0) return i;
    }
    ADD_FAILURE() << prefix << " not listed in " << dosDirectory;
    return 1;
  }

  // Runs the chooser; views_[k] is the screen before key k.
  void Choose(std::vector<std::string> keys,
              const std::function<void(std::size_t key)>& beforeKey = {}) {
    views_.clear();
    const plat::HookHandle watch =
        plat::UseScriptedKeys(std::move(keys), [this, beforeKey](const plat::ScreenModel& s) {
          views_.push_back(ViewOf(s));
          if (beforeKey) beforeKey(views_.size() - 1);
        });
    stmtimp::ChooseFile(stmtimp::SelectedEntry);
  }

  std::vector<View> views_;
};

TEST_F(ChooserTest, DrawsTheScreenCellForCell) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  drives.WriteFile("C:\\FARM\\JA0401.API", std::string(1234, 'x'));
  rav::HandOver().FiscalYear = 6;
  const std::string owner = sjis::Fixed(sjis::FromUtf8("見本　農園"), 16);
  std::copy(owner.begin(), owner.end(), rav::HandOver().OwnerName.begin());
  stmtimp::BrowsePath = "C:\\FARM";

  Choose({kEsc});

  const plat::ScreenModel& s = plat::Screen();
  const std::string title = "ＪＡバンクデータファイル検索（*.API）";
  EXPECT_EQ(s.Utf8(1, 25, 37), title);
  for (int c = 1; c <= 80; ++c) {
    const plat::Cell& cell = s.At(1, c);
    const bool inTitle = c >= 25 && c < 25 + 37;
    EXPECT_EQ(cell.fg, 0) << c;
    EXPECT_EQ(cell.bg, inTitle ? 6 : 7) << c;
    if (!inTitle) {
      EXPECT_EQ(cell.byte, ' ') << c;
    }
  }
  EXPECT_EQ(s.Utf8(25, 1, 47), "＜決定=RET＞＜中止=ESC＞＜戻=f.1＞＜選択=↑↓＞");
  EXPECT_EQ(s.At(25, 1).fg, 0);
  EXPECT_EQ(s.At(25, 47).bg, 3);
  EXPECT_EQ(s.Utf8(22, 24, 26), "対象ＲＡＶデータファイルは");
  EXPECT_EQ(s.Utf8(23, 25, 8), "事業年度");
  EXPECT_EQ(s.Utf8(23, 37, 35), " 6 年度　　　経営主見本　農園      ");
  EXPECT_EQ(s.At(23, 37).fg, 7);
  EXPECT_EQ(s.Bytes(4, 21, 8), "C:\\FARM ");
  EXPECT_EQ(s.At(4, 21).fg, 7);

  // The three boxes: corners and edges in colour 6, nothing inside.
  for (const auto& [x1, y1, x2, y2] : std::vector<std::array<int, 4>>{
           {152, 48, 472, 63}, {216, 64, 408, 320}, {80, 336, 560, 368}}) {
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {x1, y1}, {x2, y2}, {x1, y2}, {x2, y1}, {(x1 + x2) / 2, y1}, {x1, (y1 + y2) / 2}}) {
      EXPECT_EQ(s.Pixel(x, y), 6) << x << "," << y;
    }
    EXPECT_EQ(s.Pixel(x1 + 1, y1 + 1), -1);
    EXPECT_EQ(s.Pixel(x1 - 1, y1), -1);
  }

  // The window: ".." and the file, then empty rows as blanks.
  EXPECT_FALSE(s.CursorVisible());
  const View v = ViewOf(s);
  EXPECT_EQ(v.highlight, 1);
  EXPECT_THAT(std::vector<std::string>(v.rows.begin(), v.rows.begin() + 2),
              ::testing::UnorderedElementsAre("..             <dir>", "JA0401.API      1234"));
  for (int w = 3; w <= 16; ++w)
    EXPECT_EQ(v.rows[static_cast<std::size_t>(w - 1)], std::string(20, ' '));
}

// Colours of the window: the highlighted file 0 on 6, any other highlighted
// slot 0 on 7, other download files 6 on 0, everything else 7 on 0.
TEST_F(ChooserTest, ColoursRowsByKindAndHighlight) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\SUB");
  drives.WriteFile("C:\\A.API", "x");
  drives.WriteFile("C:\\B.API", "x");
  const int sub = SlotIn("C:\\", "SUB");
  const int a = SlotIn("C:\\", "A.API");
  const int b = SlotIn("C:\\", "B.API");

  struct Seen {
    int fg, bg;
  };
  std::vector<std::vector<Seen>> seen;  // per key, rows of slots sub, a, b
  const plat::HookHandle watch =
      plat::UseScriptedKeys(Moves(1, sub) + Moves(sub, a) + std::vector<std::string>{kEsc},
                            [&](const plat::ScreenModel& s) {
                              std::vector<Seen> row;
                              for (int slot : {sub, a, b}) {
                                row.push_back({s.At(slot + 4, 30).fg, s.At(slot + 4, 30).bg});
                              }
                              seen.push_back(row);
                            });
  stmtimp::ChooseFile(stmtimp::SelectedEntry);

  const std::vector<Seen>& onSub = seen[static_cast<std::size_t>(std::abs(sub - 1))];
  const std::vector<Seen>& onA = seen.back();
  EXPECT_EQ(onSub[0].fg, 0);
  EXPECT_EQ(onSub[0].bg, 7);
  EXPECT_EQ(onSub[1].fg, 6);
  EXPECT_EQ(onSub[1].bg, 0);
  EXPECT_EQ(onA[0].fg, 7);
  EXPECT_EQ(onA[0].bg, 0);
  EXPECT_EQ(onA[1].fg, 0);
  EXPECT_EQ(onA[1].bg, 6);
  EXPECT_EQ(onA[2].fg, 6);
  EXPECT_EQ(onA[2].bg, 0);
}

// Down to the end and one more, Up to the start and one more. With the drive
// map "C" alone no drive entry is listed (drive A is missing), so the list
// is the directory's files.
class ScrollTest : public ChooserTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScrollTest, WindowFollowsTheHighlight) {
  const int n = GetParam();
  testsupport::TempDrives drives("C");
  for (int i = 0; i < n; ++i) drives.WriteFile("C:\\F" + std::to_string(i) + ".API", "x");

  Choose(std::vector<std::string>(static_cast<std::size_t>(n + 1), kDown) +
         std::vector<std::string>(static_cast<std::size_t>(n + 1), kUp) +
         std::vector<std::string>{kEsc});

  ASSERT_EQ(views_.size(), static_cast<std::size_t>(2 * n + 3));
  auto check = [&](std::size_t k, int selected, int top) {
    const View& v = views_[k];
    EXPECT_EQ(v.highlight, selected - top) << "key " << k;
    for (int w = 1; w <= 16; ++w) {
      const int slot = top + w;
      const std::string expected = slot <= n ? Slot(slot) : std::string(20, ' ');
      EXPECT_EQ(v.rows[static_cast<std::size_t>(w - 1)], expected) << "key " << k << " row " << w;
    }
  };
  const int lastTop = std::max(0, n - 16);
  for (int d = 0; d <= n + 1; ++d) {  // after d Downs
    const int selected = std::min(d + 1, n);
    check(static_cast<std::size_t>(d), selected, std::max(0, selected - 16));
  }
  for (int u = 0; u <= n + 1; ++u) {  // after u Ups
    const int row = std::max(1, (n - lastTop) - u);
    const int top = std::max(0, lastTop - std::max(0, u - (n - lastTop - 1)));
    check(static_cast<std::size_t>(n) + 1 + static_cast<std::size_t>(u), top + row, top);
  }
  EXPECT_EQ(stmtimp::ImporterState, 5);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScrollTest, ::testing::Values(16, 40, 100));

// The window after a number of Downs and then Ups, as values: the highlighted
// window row and the slot on the window's first row.
TEST_F(ChooserTest, WindowAfterDownsAndUps) {
  const struct {
    int entries;
    int downs;
    int ups;
    int highlight;
    int firstSlot;
  } cases[] = {
      {16, 15, 0, 16, 1},   {16, 17, 0, 16, 1},    {16, 17, 15, 1, 1},    {16, 17, 20, 1, 1},
      {40, 15, 0, 16, 1},   {40, 16, 0, 16, 2},    {40, 39, 0, 16, 25},   {40, 45, 0, 16, 25},
      {40, 45, 15, 1, 25},  {40, 45, 16, 1, 24},   {40, 45, 40, 1, 1},    {40, 20, 3, 13, 6},
      {100, 99, 0, 16, 85}, {100, 120, 0, 16, 85}, {100, 120, 15, 1, 85}, {100, 120, 50, 1, 50},
      {100, 120, 99, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.downs) + " Downs, " +
                 std::to_string(c.ups) + " Ups");
    testsupport::TempDrives drives("C");
    for (int i = 0; i < c.entries; ++i) drives.WriteFile("C:\\F" + std::to_string(i) + ".API", "x");
    stmtimp::BrowsePath = "C:\\";

    Choose(std::vector<std::string>(static_cast<std::size_t>(c.downs), kDown) +
           std::vector<std::string>(static_cast<std::size_t>(c.ups), kUp) +
           std::vector<std::string>{kEsc});

    const View& v = views_.back();
    EXPECT_EQ(v.highlight, c.highlight);
    EXPECT_EQ(v.rows[0], Slot(c.firstSlot));
    EXPECT_EQ(stmtimp::SelectedEntry, c.firstSlot + c.highlight - 1);
  }
}

TEST_F(ChooserTest, FullListScrollsToWindowTop84) {
  testsupport::TempDrives drives("C");
  for (int i = 0; i < 100; ++i) drives.WriteFile("C:\\F" + std::to_string(i) + ".API", "x");

  Choose(std::vector<std::string>(120, kDown) + std::vector<std::string>{kEsc});

  const View& last = views_.back();
  EXPECT_EQ(last.highlight, 16);
  EXPECT_EQ(last.rows[15], Slot(100));  // WindowTop 84
  EXPECT_EQ(last.rows[0], Slot(85));
}

TEST_F(ChooserTest, ParentEntryClimbsToTheRoot) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.WriteFile("C:\\FARM\\DATA\\JA0401.API", "x");
  drives.WriteFile("C:\\FARM\\F1.API", "x");
  const int inData = SlotIn("C:\\FARM\\DATA", "..");
  const int inFarm = SlotIn("C:\\FARM", "..");
  stmtimp::BrowsePath = "C:\\FARM\\DATA";

  Choose(Moves(1, inData) + std::vector<std::string>{kEnter} + Moves(inData, inFarm) +
         std::vector<std::string>{kEnter, kEsc});

  const std::size_t firstEnter = static_cast<std::size_t>(std::abs(inData - 1));
  EXPECT_EQ(views_[firstEnter].path, "C:\\FARM\\DATA");
  const View& inFarmView = views_[firstEnter + 1];
  EXPECT_EQ(inFarmView.path, "C:\\FARM");
  EXPECT_EQ(inFarmView.highlight, inData);  // same slot and window row as before
  EXPECT_EQ(views_.back().path, "C:\\");
  EXPECT_EQ(stmtimp::BrowsePath, "C:\\");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
}

// Enter on ".." keeps the highlighted slot and its window row: the parent's
// list shows in the same window. The walk always gives ".." first, so the
// test moves it further down the list before the first key, where keeping and
// starting afresh differ.
TEST_F(ChooserTest, ParentEntryKeepsTheSlotAndTheWindowRow) {
  const struct {
    int at;         // the slot ".." is moved to
    int windowTop;  // after the Downs that reach it
  } cases[] = {{3, 0}, {16, 0}, {20, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    testsupport::TempDrives drives("C");
    for (int i = 0; i < 30; ++i) {
      drives.WriteFile("C:\\FARM\\DATA\\D" + std::to_string(i) + ".API", "x");
      drives.WriteFile("C:\\FARM\\F" + std::to_string(i) + ".API", "x");
    }
    stmtimp::BrowsePath = "C:\\FARM\\DATA";
    stmtimp::SelectedEntry = 1;

    Choose(Moves(1, c.at) + std::vector<std::string>{kEnter, kEsc}, [&](std::size_t key) {
      if (key != 0) return;
      ASSERT_EQ(Slot(1).substr(0, 2), "..");
      auto rotate = [&](auto& slots) {
        std::rotate(slots.begin() + 1, slots.begin() + 2, slots.begin() + c.at + 1);
      };
      rotate(stmtimp::DirectoryList);
      rotate(stmtimp::DirectoryKinds);
    });

    const View& before = views_[static_cast<std::size_t>(c.at - 1)];
    EXPECT_EQ(before.path, "C:\\FARM\\DATA");
    EXPECT_EQ(before.rows[static_cast<std::size_t>(c.at - c.windowTop - 1)].substr(0, 2), "..");
    const View& after = views_[static_cast<std::size_t>(c.at)];
    EXPECT_EQ(after.path, "C:\\FARM");
    EXPECT_EQ(after.highlight, c.at - c.windowTop);
    for (int w = 1; w <= 16; ++w) {
      EXPECT_EQ(after.rows[static_cast<std::size_t>(w - 1)], Slot(c.windowTop + w)) << "row " << w;
    }
    EXPECT_EQ(stmtimp::SelectedEntry, c.at);
  }
}

// The parent's list may be shorter than the highlighted slot (here its walk
// fails and is given up): the highlight then stands on an empty row, where
// Enter does nothing and Down does not move.
TEST_F(ChooserTest, ParentListShorterThanTheHighlightedSlot) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  for (int i = 0; i < 5; ++i) drives.WriteFile("C:\\FARM\\F" + std::to_string(i) + ".API", "x");
  const int parent = SlotIn("C:\\FARM", "..");
  stmtimp::BrowsePath = "C:\\FARM";
  const std::size_t enterKey = static_cast<std::size_t>(parent - 1);

  // Enter on "..", ESC answering the disk-media error of the parent's scan,
  // then Enter, Down and Up on the empty row.
  Choose(Moves(1, parent) + std::vector<std::string>{kEnter, kEsc, kEnter, kDown, kUp, kEsc},
         [&](std::size_t key) {
           if (key == enterKey)
             plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kDiskMedia);
         });

  const View& atRoot = views_[enterKey + 2];
  EXPECT_EQ(atRoot.path, "C:\\");
  EXPECT_EQ(atRoot.highlight, parent);
  EXPECT_EQ(atRoot.rows[static_cast<std::size_t>(parent - 1)], std::string(20, ' '));
  EXPECT_EQ(views_[enterKey + 3].highlight, parent);  // after Enter on the empty row
  EXPECT_EQ(views_[enterKey + 3].path, "C:\\");
  EXPECT_EQ(views_[enterKey + 4].highlight, parent);  // Down did not move
  EXPECT_EQ(views_[enterKey + 5].highlight, parent - 1 > 0 ? parent - 1 : 1);
}

struct SubdirectoryCase {
  const char* from;
  const char* expected;
};
// Test names without backslashes.
std::string Slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}
void PrintTo(const SubdirectoryCase& c, std::ostream* os) { *os << Slashed(c.from); }

class SubdirectoryTest : public ChooserTest,
                         public ::testing::WithParamInterface<SubdirectoryCase> {};

TEST_P(SubdirectoryTest, EntersTheDirectory) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\DATA");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.WriteFile("C:\\FARM\\A.API", "x");
  drives.WriteFile("C:\\FARM\\B.API", "x");
  const int slot = SlotIn(GetParam().from, "DATA ");
  stmtimp::BrowsePath = GetParam().from;

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter, kEsc});

  EXPECT_EQ(views_.back().path, GetParam().expected);
  EXPECT_EQ(views_.back().highlight, 1);
  EXPECT_EQ(stmtimp::BrowsePath, GetParam().expected);
  EXPECT_EQ(plat::CurrentDirectory(), GetParam().expected);
  EXPECT_EQ(stmtimp::SelectedEntry, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, SubdirectoryTest,
                         ::testing::Values(SubdirectoryCase{"C:\\", "C:\\DATA"},
                                           SubdirectoryCase{"C:\\FARM", "C:\\FARM\\DATA"}));

struct DriveCase {
  const char* driveADirectory;  // made current on drive A beforehand, or ""
  const char* expected;
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << Slashed(c.expected); }

class DriveEntryTest : public ChooserTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveEntryTest, GoesToTheDrivesCurrentDirectory) {
  testsupport::TempDrives drives("AC");
  drives.MakeDir("A:\\IN");
  drives.WriteFile("A:\\IN\\JA0401.API", "x");
  drives.WriteFile("C:\\C1.API", "x");
  if (*GetParam().driveADirectory) plat::ChangeDirectory(GetParam().driveADirectory);
  const int slot = SlotIn("C:\\", "- A -");
  stmtimp::BrowsePath = "C:\\";

  Choose(Moves(1, slot) + std::vector<std::string>{kDown, kEnter, kEsc});

  EXPECT_EQ(views_.back().path, GetParam().expected);
  EXPECT_EQ(views_.back().highlight, 1);
  EXPECT_EQ(stmtimp::BrowsePath, GetParam().expected);
  EXPECT_EQ(plat::CurrentDirectory(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveEntryTest,
                         ::testing::Values(DriveCase{"", "A:\\"}, DriveCase{"A:\\IN", "A:\\IN"}));

TEST_F(ChooserTest, EnterOnADownloadFileTakesIt) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM");
  drives.WriteFile("C:\\FARM\\JA0401.API", std::string(1234, 'x'));
  const int slot = SlotIn("C:\\FARM", "JA0401.API");
  stmtimp::BrowsePath = "C:\\FARM";

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter});

  EXPECT_EQ(stmtimp::ImporterState, 3);
  EXPECT_EQ(stmtimp::SelectedEntry, slot);
  EXPECT_EQ(Slot(slot), "JA0401.API          ");
  EXPECT_EQ(stmtimp::BrowsePath, "C:\\FARM");
}

TEST_F(ChooserTest, EnterOnAFileWithoutApiExtensionOnlyCutsIt) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\MYAPI", "12345");
  drives.WriteFile("C:\\A.API", "x");
  const int slot = SlotIn("C:\\", "MYAPI");

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter, kEsc});

  EXPECT_EQ(stmtimp::ImporterState, 5);
  EXPECT_EQ(Slot(slot), "MYAPI               ");
  const std::size_t afterEnter = static_cast<std::size_t>(std::abs(slot - 1)) + 1;
  EXPECT_EQ(views_[afterEnter].rows[static_cast<std::size_t>(slot - 1)], "MYAPI      5        ")
      << "no redraw after the cut";
}

TEST_F(ChooserTest, CutSlotShowsAtTheNextRedraw) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\MYAPI", "12345");
  drives.WriteFile("C:\\A.API", "x");
  const int slot = SlotIn("C:\\", "MYAPI");

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter, kUp, kEsc});

  EXPECT_EQ(views_.back().rows[static_cast<std::size_t>(slot - 1)], "MYAPI               ");
}

// F10 hands over a download file only; Enter and F10 tell a name beginning
// with "-" from a drive entry by what the scan listed.
struct TakeCase {
  const char* entryPrefix;
  std::string key;
  int state;         // ImporterState after the key (2: the run went on)
  const char* path;  // BrowsePath afterwards
};

TEST_F(ChooserTest, F10AndEnterByKind) {
  testsupport::TempDrives drives("AC");
  drives.MakeDir("C:\\-A-");
  drives.MakeDir("C:\\SUB");
  drives.WriteFile("C:\\-B.API", "x");
  drives.WriteFile("C:\\JA0401.API", "x");
  const std::vector<TakeCase> cases = {
      {"-A-", kEnter, 2, "C:\\-A-"},  // a directory, not drive A
      {"-B.API", kEnter, 3, "C:\\"},  // a download file, not drive B
      {"-B.API", plat::key::kF10, 3, "C:\\"}, {"JA0401.API", plat::key::kF10, 3, "C:\\"},
      {"SUB", plat::key::kF10, 2, "C:\\"},  // F10 ignores a directory
      {"- A -", plat::key::kF10, 2, "C:\\"},  {"- A -", kEnter, 2, "A:\\"},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(std::string(c.entryPrefix) + (c.key == kEnter ? " Enter" : " F10"));
    stmtimp::ImporterState = 2;
    const int slot = SlotIn("C:\\", c.entryPrefix);
    const std::string before = Slot(slot);
    stmtimp::BrowsePath = "C:\\";
    Choose(Moves(1, slot) + std::vector<std::string>{c.key, kEsc});
    if (c.state == 3) {
      EXPECT_EQ(stmtimp::ImporterState, 3);
      EXPECT_EQ(Slot(slot), sjis::Fixed(c.entryPrefix, 20));
    } else {
      EXPECT_EQ(stmtimp::ImporterState, 5);
    }
    EXPECT_EQ(stmtimp::BrowsePath, c.path);
  }
}

TEST_F(ChooserTest, F1ReturnsToTheStartDirectory) {
  testsupport::TempDrives drives("AC");
  drives.MakeDir("C:\\START");
  drives.MakeDir("A:\\IN");
  stmtimp::StartDirectory = "C:\\START";
  stmtimp::BrowsePath = "A:\\IN";

  Choose({plat::key::kF1});

  EXPECT_EQ(stmtimp::ImporterState, 1);
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\START");
  EXPECT_EQ(stmtimp::BrowsePath, "A:\\IN");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(plat::Screen().Bytes(r), std::string(80, ' ')) << r;
}

TEST_F(ChooserTest, EscReturnsToTheMainProgramWhereItIs) {
  testsupport::TempDrives drives("AC");
  drives.MakeDir("A:\\IN");
  stmtimp::BrowsePath = "A:\\IN";

  Choose({kEsc});

  EXPECT_EQ(stmtimp::ImporterState, 5);
  EXPECT_EQ(plat::CurrentDirectory(), "A:\\IN");
}

// Any other key (or none) changes nothing on the screen: a mark written on
// the screen survives it, and the next Down redraws over it.
TEST_F(ChooserTest, OtherKeysDoNotRedraw) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\A.API", "x");

  Choose({"x", plat::key::kLeft, "", " ", kDown, kEsc}, [](std::size_t key) {
    if (key == 0) {
      plat::Screen().MoveCursor(5, 30);
      plat::Screen().PrintText("MARK");
    }
  });

  for (std::size_t k = 1; k <= 4; ++k) EXPECT_EQ(views_[k].rows[0].substr(0, 4), "MARK") << k;
  EXPECT_EQ(views_[5].rows[0], Slot(1));
}

// The path shown and the list shown name the same directory.
TEST_F(ChooserTest, StartsInBrowsePathEvenWhenAnotherDirectoryIsCurrent) {
  testsupport::TempDrives drives("AC");
  drives.MakeDir("C:\\FARM\\DATA");
  drives.WriteFile("C:\\FARM\\DATA\\JA0401.API", "x");
  stmtimp::BrowsePath = "C:\\FARM\\DATA";
  plat::ChangeDrive("A");  // as after F1 or the error handler

  Choose({kEsc});

  EXPECT_EQ(views_[0].path, "C:\\FARM\\DATA");
  EXPECT_THAT(views_[0].rows, ::testing::Contains("JA0401.API      1   "));
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM\\DATA");
}

// A BrowsePath that is gone: the nearest directory above it that still
// exists, and a note saying so; on a drive that is not mapped at all, the
// start directory.
TEST_F(ChooserTest, MissingBrowsePathGoesToTheNearestDirectoryAboveIt) {
  const struct {
    const char* browsePath;
    const char* shown;
    bool noted;
  } cases[] = {
      {"C:\\FARM\\GONE\\DEEPER", "C:\\FARM", true},
      {"Q:\\GONE", "C:\\START", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browsePath);
    testsupport::TempDrives drives("C");
    drives.MakeDir("C:\\START");
    drives.MakeDir("C:\\FARM");
    stmtimp::StartDirectory = "C:\\START";
    stmtimp::BrowsePath = c.browsePath;

    Choose({kEsc});

    EXPECT_EQ(views_[0].path, c.shown);
    EXPECT_EQ(stmtimp::BrowsePath, c.shown);
    EXPECT_EQ(plat::CurrentDirectory(), c.shown);
    const std::string note = plat::Screen().Utf8(21, 25, 56);
    EXPECT_EQ(note == "元のディレクトリがないため、上のディレクトリを表示します", c.noted) << note;
  }
}

// Dead ends the chooser must not have: whatever the directory, drive or name,
// the user can go on, and back.
TEST_F(ChooserTest, ADriveWhoseDirectoryIsGoneGoesUpAndSaysSo) {
  testsupport::TempDrives drives("AB");
  drives.MakeDir("B:\\OLD\\DEEP");
  plat::ChangeDirectory("B:\\OLD\\DEEP");  // where B: was last left
  std::filesystem::remove_all(drives.Host('B') / "OLD");
  const int slot = SlotIn("A:\\", "- B -");
  stmtimp::BrowsePath = "A:\\";

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter, kEsc});

  const View& v = views_.back();
  EXPECT_EQ(v.path, "B:\\");
  EXPECT_THAT(v.rows, ::testing::Contains("- A -" + std::string(15, ' ')));
  EXPECT_EQ(plat::Screen().Utf8(21, 25, 56),
            "元のディレクトリがないため、上のディレクトリを表示します");
  EXPECT_EQ(plat::CurrentDirectory("B"), "B:\\") << "B: is not left in the directory that is gone";
}

TEST_F(ChooserTest, ADirectoryThatCannotBeListedStillLeadsOut) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM\\LOCKED");
  stmtimp::BrowsePath = "C:\\FARM\\LOCKED";
  // The walk of LOCKED fails as for a directory the user may not read; the
  // key "x" answers the scan's wait. Enter on ".." then leaves it.
  plat::InjectFault(plat::FaultPoint::FindFirst, plat::err::kPermissionDenied);
  std::vector<std::string> row21;

  std::vector<bool> blank;
  Choose({"x", kEnter, kEsc}, [&](std::size_t) {
    row21.push_back(plat::Screen().Utf8(21, 25, 28));
    bool all = true;
    for (int row = 1; row <= 25; ++row)
      all = all && plat::Screen().Bytes(row) == std::string(80, ' ');
    blank.push_back(all);
  });

  ASSERT_EQ(views_.size(), 3u);
  EXPECT_TRUE(blank[0]) << "the scan waits for its key with nothing shown";
  EXPECT_EQ(views_[1].path, "C:\\FARM\\LOCKED");
  EXPECT_EQ(views_[1].rows[0], "..             <dir>");
  EXPECT_EQ(views_[1].highlight, 1);
  EXPECT_EQ(row21[1], " 70 書込み禁止か、読めません") << "the list says why it is empty";
  EXPECT_EQ(views_[2].path, "C:\\FARM");
  EXPECT_THAT(views_[2].rows, ::testing::Contains("LOCKED         <dir>"));
}

// A drive mapped to a directory that is missing is not ready, as a floppy
// drive without its disk: it is listed with the drives after it, and
// choosing it says why it shows nothing.
TEST_F(ChooserTest, AMissingDriveKeepsEveryDriveListed) {
  testsupport::TempDrives drives("ABC");
  std::filesystem::remove_all(drives.Host('A'));
  plat::ChangeDrive("C");
  stmtimp::BrowsePath = "C:\\";

  Choose({kEnter, kEsc});  // slot 1 is "- A -"

  EXPECT_THAT(views_[0].rows, ::testing::IsSupersetOf({"- A -" + std::string(15, ' '),
                                                       "- B -" + std::string(15, ' '),
                                                       "- C -" + std::string(15, ' ')}));
  const View& v = views_.back();
  EXPECT_EQ(v.path, "A:\\");
  EXPECT_THAT(v.rows, ::testing::Contains("- C -" + std::string(15, ' ')));
  EXPECT_EQ(plat::Screen().Utf8(21, 25, 32), " 71 ドライブが準備されていません");
}

TEST_F(ChooserTest, ANameEndingInALoneLeadByteCanBeEntered) {
  testsupport::TempDrives drives("C");
  std::filesystem::create_directories(drives.Host('C') / "AB\x81" / "IN");
  const int slot = SlotIn("C:\\", "AB\x81");
  EXPECT_EQ(Slot(slot), "AB\x81" + std::string(12, ' ') + "<dir>");
  stmtimp::BrowsePath = "C:\\";

  Choose(Moves(1, slot) + std::vector<std::string>{kEnter, kEsc});

  EXPECT_EQ(views_.back().path, "C:\\AB\x81");
  EXPECT_THAT(views_.back().rows, ::testing::Contains("IN             <dir>"));
}

// The file opened is the file listed: a short name that passes to another
// host file after the list was made (a new file takes the name, or the file
// goes) is not opened; the import step says so and goes back to the chooser.
TEST_F(ChooserTest, AShortNameThatChangedHandsOpensNothing) {
  const struct {
    const char* name;
    std::function<void(const testsupport::TempDrives&)> change;
  } cases[] = {
      // "data.api" shows as DATA.API until a host file of that very name
      // comes, which takes the plain name (the listed one gets an alias).
      {"another file takes the name",
       [](const testsupport::TempDrives& d) { d.WriteFile("C:\\DATA.API", "明細"); }},
      {"the file is gone",
       [](const testsupport::TempDrives& d) { std::filesystem::remove(d.Host('C') / "data.api"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDrives drives("C");
    std::FILE* f = std::fopen((drives.Host('C') / "data.api").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    stmtimp::BrowsePath = "C:\\";
    const int slot = SlotIn("C:\\", "DATA.API");
    Choose(Moves(1, slot) + std::vector<std::string>{kEnter});
    ASSERT_EQ(stmtimp::ImporterState, 3);

    c.change(drives);
    plat::UseScriptedKeys({" "});
    stmtimp::RunImportStep(stmtimp::SelectedEntry);

    EXPECT_EQ(plat::Screen().Utf8(20, 10, 56),
              "選んだファイルは一覧の後に変わりました。選び直して下さい");
    EXPECT_EQ(stmtimp::ImporterState, 2);
    EXPECT_EQ(testsupport::ErrorOf([] { plat::OpenInput("C:\\X.TXT", 1); }),
              plat::err::kFileNotFound)
        << "the download channel was never opened";
    plat::CloseAllFiles();
  }
}

// The path stands whole from column 21, also where it crosses the right edge
// of its box; only a path that would run past column 80 (into the list's
// first row) loses its beginning, with "…" in front of its end.
TEST_F(ChooserTest, ThePathIsCutOnlyPastColumn80) {
  const struct {
    std::size_t length;
    bool whole;
  } cases[] = {{56, true}, {60, true}, {61, false}, {120, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    testsupport::TempDrives drives("C");
    std::string path = "C:";
    for (int level = 1; path.size() + 9 + 2 <= c.length; ++level)
      path += "\\DIR" + std::to_string(10000 + level);
    path += "\\" + std::string(c.length - path.size() - 1, 'Z');
    ASSERT_EQ(path.size(), c.length);
    drives.MakeDir(path);
    stmtimp::BrowsePath = path;

    Choose({kEsc});

    const plat::ScreenModel& s = plat::Screen();
    if (c.whole) {
      EXPECT_EQ(s.Bytes(4, 21, static_cast<int>(c.length)), path);
      const int after = 21 + static_cast<int>(c.length);
      EXPECT_EQ(s.Bytes(4, after, 81 - after),
                std::string(static_cast<std::size_t>(81 - after), ' '));
    } else {
      EXPECT_EQ(s.Bytes(4, 21, 60), sjis::FromUtf8("…") + path.substr(c.length - 58));
    }
    EXPECT_EQ(s.Bytes(5, 1, 29), std::string(29, ' ')) << "nothing runs on into row 5";
    EXPECT_EQ(stmtimp::BrowsePath, path) << "only the picture of the path is cut";
  }
}

// Over the path, the host's own name of the highlighted entry when the list
// shows it by an 8.3 name of its own; nothing for a name that is its own 8.3
// name, and nothing in plain mode.
TEST_F(ChooserTest, TheHighlightedEntryShowsItsHostName) {
  testsupport::TempDrives drives("C");
  std::FILE* f = std::fopen((drives.Host('C') / "入出金明細_20260228.api").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  drives.WriteFile("C:\\JA0401.API", "x");
  stmtimp::BrowsePath = "C:\\";
  const int alias = SlotIn("C:\\", sjis::FromUtf8("入出"));
  const int plain = SlotIn("C:\\", "JA0401.API");
  ASSERT_NE(alias, plain);
  std::vector<std::string> row2;
  Choose(Moves(1, alias) + Moves(alias, plain) + std::vector<std::string>{kEsc},
         [&](std::size_t) { row2.push_back(plat::Screen().Utf8(2, 21, 60)); });
  const std::size_t onAlias = static_cast<std::size_t>(alias - 1);
  EXPECT_EQ(row2[onAlias].substr(0, std::string("長い名前 入出金明細_20260228.api").size()),
            "長い名前 入出金明細_20260228.api");
  EXPECT_EQ(row2.back(), std::string(60, ' '));

  ::setenv("RAV_PLAIN", "1", 1);
  row2.clear();
  Choose(Moves(1, alias) + std::vector<std::string>{kEsc},
         [&](std::size_t) { row2.push_back(plat::Screen().Utf8(2, 21, 60)); });
  ::unsetenv("RAV_PLAIN");
  EXPECT_EQ(row2.back(), std::string(60, ' '));
}

// Under the host's name, when the highlighted download's content was
// imported before (by the record of imports), and when.
TEST_F(ChooserTest, TheHighlightedDownloadSaysWhenItWasImported) {
  testsupport::TempDrives drives("C");
  drives.WriteFile("C:\\DL\\DONE.API", testsupport::NumberedDownloadFile(2));
  drives.WriteFile("C:\\DL\\NEW.API", testsupport::NumberedDownloadFile(3));
  const std::filesystem::path dataFile = drives.MakeDir("C:\\DATA") / "TOU.DAT";
  toudat::CreateDataFile(dataFile);
  rav::HandOver().DataDirectory = "C:\\DATA\\";
  {
    stmtimp::StatementList list(stmtimp::kStatementSlots);
    list[1] = testsupport::StatementLineOf(1, 4, 1, "ﾃｽﾄ", 10000, 0);
    stmtimp::SelectionMarks.assign(stmtimp::kMarkSlots, 0);
    stmtimp::SelectionMarks[1] = -1;
    const stmtimp::DownloadFacts facts = stmtimp::ExamineDownloadFile("C:\\DL\\DONE.API");
    stmtimp::WriteCashBookRows(list, &facts);
  }
  const std::string when = rav::MinutesOf(toudat::ListImports(dataFile).front().when);
  stmtimp::BrowsePath = "C:\\DL";
  const int done = SlotIn("C:\\DL", "DONE.API");
  const int fresh = SlotIn("C:\\DL", "NEW.API");
  std::vector<std::string> row3;
  Choose(Moves(1, done) + Moves(done, fresh) + std::vector<std::string>{kEsc},
         [&](std::size_t) { row3.push_back(plat::Screen().Utf8(3, 21, 60)); });
  EXPECT_EQ(
      row3[static_cast<std::size_t>(done - 1)].substr(0, std::string("取り込み済み ").size() + 16),
      "取り込み済み " + when);
  EXPECT_EQ(row3.back(), std::string(60, ' '));
}

// A directory change that fails goes to the program-wide handler; BrowsePath
// still names the directory that is current.
TEST_F(ChooserTest, FailedDirectoryChangeLeavesBrowsePath) {
  testsupport::TempDrives drives("C");
  drives.MakeDir("C:\\FARM\\DATA");
  const int slot = SlotIn("C:\\FARM", "DATA");
  stmtimp::BrowsePath = "C:\\FARM";
  const std::size_t enterKey = static_cast<std::size_t>(slot - 1);

  try {
    Choose(Moves(1, slot) + std::vector<std::string>{kEnter}, [&](std::size_t key) {
      if (key == enterKey) std::filesystem::remove(drives.Host('C') / "FARM" / "DATA");
    });
    FAIL() << "no error";
  } catch (const plat::DosError& e) {
    EXPECT_EQ(e.number(), plat::err::kPathNotFound);
  }
  EXPECT_EQ(stmtimp::BrowsePath, "C:\\FARM");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\FARM");
}

TEST_F(ChooserTest, TellsWhenEntriesWereLeftOut) {
  testsupport::TempDrives drives("C");
  for (int i = 0; i < 101; ++i) drives.WriteFile("C:\\F" + std::to_string(i) + ".API", "x");

  Choose({kEsc});

  EXPECT_EQ(plat::Screen().Utf8(21, 25, 32), "１００件を超える分は省略しました");
}

// A double-byte character whose second byte is 0x5C, the byte of "\", is no
// path separator: "ソ" is 0x83 0x5C.
TEST_F(ChooserTest, DoubleByteNamesKeepTheirSecondByte) {
  testsupport::TempDrives drives("C");
  std::filesystem::create_directories(drives.Host('C') / "ソ" / "DATA");
  const std::string so = sjis::FromUtf8("ソ");
  ASSERT_EQ(so, "\x83\x5C");
  const std::string farm = "C:\\" + so;
  const int parent = SlotIn(farm, "..");
  const int data = SlotIn(farm, "DATA");

  stmtimp::BrowsePath = farm;
  Choose(Moves(1, data) + std::vector<std::string>{kEnter, kEsc});
  EXPECT_EQ(stmtimp::BrowsePath, farm + "\\DATA");
  EXPECT_EQ(plat::CurrentDirectory(), farm + "\\DATA");

  stmtimp::BrowsePath = farm;
  Choose(Moves(1, parent) + std::vector<std::string>{kEnter, kEsc});
  EXPECT_EQ(stmtimp::BrowsePath, "C:\\");
  EXPECT_EQ(plat::CurrentDirectory(), "C:\\");
}

}  // namespace
