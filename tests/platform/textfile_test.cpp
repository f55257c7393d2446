// Text files on numbered channels and the item reader.
#include "platform/dos/textfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/testing/faults.h"
#include "tests/support/drives.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ErrorAsNobody;
using testsupport::ErrorOf;
using testsupport::TempDrives;
using Items = std::vector<std::string>;

// Every item of the file, read as the programs read: test for the end, then read.
Items ReadAll(const std::string& dosPath) {
  Items items;
  // The file always goes on channel 1, so a caller must have that channel free. The end is tested
  // before each read, which is why an empty file gives an empty list rather than one empty item.
  plat::OpenInput(dosPath, 1);
  while (!plat::AtEndOfFile(1)) items.push_back(plat::ReadItem(1));
  plat::CloseFile(1);
  return items;
}

TEST(TextFile, RavDerOnTwoLinesOrOneLineWithAComma) {
  TempDrives drives("C");
  const std::pair<const char*, const char*> files[] = {
      {"two lines", "C:\\FARM\\DATA\\\r\nX\r\n"},
      {"one line with a comma", "C:\\FARM\\DATA\\,X\r\n"},
      {"line feeds only", "C:\\FARM\\DATA\\\nX\n"},
      {"no line end at all", "C:\\FARM\\DATA\\,X"},
  };
  // Every pass writes its bytes over the same RAV.DER and reuses channel 1. The close at the end
  // of the pass is needed, since opening on a channel still in use is an error.
  for (const auto& [what, bytes] : files) {
    drives.WriteFile("C:\\RAV.DER", bytes);
    plat::OpenInput("C:\\RAV.DER", 1);
    EXPECT_EQ(plat::ReadItem(1), "C:\\FARM\\DATA\\") << what;
    EXPECT_EQ(plat::ReadItem(1), "X") << what;
    // Reading X must also take the line end behind it: with "X\r\n" nothing is left to read, just
    // as with the bare "X".
    EXPECT_TRUE(plat::AtEndOfFile(1)) << what;
    plat::CloseFile(1);
  }
}

// Blanks and line ends before an item are skipped, but the end test does not look past them. After
// "a," in "a,\r\n" two bytes remain, so the file is not at its end. The next read skips them,
// finds nothing and gives "". In the same way "x\r\n   " ends with an empty item for its three
// blanks.
TEST(TextFile, ItemRule) {
  TempDrives drives("C");
  const struct {
    const char* what;
    // A std::string rather than a C string, so that a case can hold a NUL byte, given with an
    // explicit length.
    std::string bytes;
    Items items;
  } cases[] = {
      {"empty file", "", {}},
      {"commas and lines", "a,b\r\nc", {"a", "b", "c"}},
      {"blanks and blank lines before an item", "  lead\r\n\r\n   x", {"lead", "x"}},
      {"blanks inside and at the end stay", "a b \r\n", {"a b "}},
      {"empty items between commas", "a,,b", {"a", "", "b"}},
      {"a trailing comma leaves an empty item", "a,\r\n", {"a", ""}},
      {"blanks after the last line", "x\r\n   ", {"x", ""}},
      {"tabs are part of an item", "\xe6\x98\x8e\tA\t1\r\n", {"\xe6\x98\x8e\tA\t1"}},
      {"quoted item keeps commas", "\"q,1\",z", {"q,1", "z"}},
      {"after the closing quote, the rest up to the delimiter is skipped",
       "\"q\"rest,z\r\n",
       {"q", "z"}},
      {"quoted item runs over line ends", "\"a\r\nb\"\r\nc", {"a\r\nb", "c"}},
      {"unterminated quote runs to the end", "x,\"open", {"x", "open"}},
      {"a quote inside an item is a byte", "ab\"c\",d", {"ab\"c\"", "d"}},
      {"NUL and invalid Shift-JIS pass through",
       std::string("\x00\x81\xff\x80,", 5) + "\x96\xbe",
       {std::string("\x00\x81\xff\x80", 4), "\x96\xbe"}},
  };
  for (const auto& c : cases) {
    drives.WriteFile("C:\\T.TXT", c.bytes);
    EXPECT_EQ(ReadAll("T.TXT"), c.items) << c.what;
  }
}

TEST(TextFile, LongItemsAreCutAndTheRestSkipped) {
  TempDrives drives("C");
  // Lines far longer than the read buffer, plain and quoted.
  const std::string line(5'000'000, 'a');
  // Both long items are cut at 32767 bytes, and the reader must still find where each ends. The
  // plain one is skipped up to its comma. The quoted one is skipped to its closing quote and then
  // past "tail" to the line end, so the items after them are "b" and "c".
  drives.WriteFile("C:\\BIG.TXT", line + ",b\r\n\"" + line + "\"tail\r\nc");
  plat::OpenInput("BIG.TXT", 2);
  EXPECT_EQ(plat::ReadItem(2), std::string(32767, 'a'));
  EXPECT_EQ(plat::ReadItem(2), "b");
  EXPECT_EQ(plat::ReadItem(2), std::string(32767, 'a'));
  EXPECT_EQ(plat::ReadItem(2), "c");
  EXPECT_TRUE(plat::AtEndOfFile(2));
  // A CR and its LF on either side of a buffer boundary count as one line end.
  const std::string edge(64 * 1024 - 1, 'e');
  // With 65535 letters the CR lies at offset 65535 and the LF at 65536, one on each side of the 64
  // KiB mark. Channel 2 is still open on BIG.TXT, which does not disturb ReadAll on channel 1.
  drives.WriteFile("C:\\EDGE.TXT", edge + "\r\nz");
  EXPECT_EQ(ReadAll("EDGE.TXT"), (Items{std::string(32767, 'e'), "z"}));
}

TEST(TextFile, AHundredMegabyteLineTakesLittleMemory) {
  TempDrives drives("C");
  // A sparse file: one line of 100 MB of zero bytes, then a comma and one more item.
  const fs::path file = drives.WriteFile("C:\\HUGE.TXT", "");
  const std::uintmax_t size = 100u << 20;
  fs::resize_file(file, size);
  // The `in` flag keeps the file's contents: an output stream opened without it would cut the file
  // to nothing. `ate` then puts ",END" behind the zero bytes.
  std::ofstream(file, std::ios::binary | std::ios::in | std::ios::ate) << ",END";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  plat::OpenInput("HUGE.TXT", 1);
  // A zero byte is neither a blank nor a delimiter, so the item starts at the first byte and is
  // cut like any other long one.
  EXPECT_EQ(plat::ReadItem(1), std::string(32767, '\0'));
  EXPECT_EQ(plat::ReadItem(1), "END");
  EXPECT_TRUE(plat::AtEndOfFile(1));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the peak of the whole process, so the difference is how far reading raised it.
  // The limit of 16 MiB is far below the 100 MiB line, so holding the whole line in memory would
  // normally break it.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // in KiB
}

TEST(TextFile, Channels) {
  TempDrives drives("C");
  drives.WriteFile("C:\\A.TXT", "a1,a2");
  drives.WriteFile("C:\\B.TXT", "b1");
  plat::OpenInput("A.TXT", 1);
  // File names match without regard to case, and 255 is the highest channel number; OpenFailures
  // expects 256 to be refused.
  plat::OpenInput("b.txt", 255);
  EXPECT_EQ(plat::ReadItem(255), "b1");
  EXPECT_EQ(plat::ReadItem(1), "a1");
  plat::CloseFile(255);
  EXPECT_EQ(ErrorOf([] { plat::ReadItem(255); }), plat::err::kBadFileNumber);
  plat::CloseFile(255);  // closing a closed channel does nothing
  // Channel 1 is still open here with "a2" unread, so this is what closes it and makes the end
  // test below fail.
  plat::CloseAllFiles();
  EXPECT_EQ(ErrorOf([] { plat::AtEndOfFile(1); }), plat::err::kBadFileNumber);
  plat::OpenInput("A.TXT", 1);  // the channel is free again, and reading starts over
  EXPECT_EQ(plat::ReadItem(1), "a1");
}

TEST(TextFile, OpenFailures) {
  TempDrives drives("C");
  drives.WriteFile("C:\\FARM\\A.TXT", "a");
  // Stays open on channel 3 for the "channel in use" case. The cases for bad channel numbers name
  // this same existing file, so only the number can be what is refused.
  plat::OpenInput("C:\\FARM\\A.TXT", 3);
  const struct {
    const char* what;
    // Wrapped in a function so that the error is raised inside ErrorOf, which turns it into the
    // number to compare.
    std::function<void()> op;
    int number;
  } cases[] = {
      {"absent", [] { plat::OpenInput("NONE.TXT", 1); }, plat::err::kFileNotFound},
      {"a directory", [] { plat::OpenInput("FARM", 1); }, plat::err::kFileNotFound},
      {"missing directory", [] { plat::OpenInput("NOSUCH\\A.TXT", 1); }, plat::err::kPathNotFound},
      {"unmapped drive", [] { plat::OpenInput("Q:\\A.TXT", 1); }, plat::err::kDeviceUnavailable},
      {"channel in use", [] { plat::OpenInput("FARM\\A.TXT", 3); }, plat::err::kFileAlreadyOpen},
      {"channel 0", [] { plat::OpenInput("FARM\\A.TXT", 0); }, plat::err::kBadFileNumber},
      {"channel 256", [] { plat::OpenInput("FARM\\A.TXT", 256); }, plat::err::kBadFileNumber},
      {"reading a closed channel", [] { plat::ReadItem(4); }, plat::err::kBadFileNumber},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.op), c.number) << c.what;
  }
}

TEST(TextFile, UnreadableFileIsPermissionDenied) {
  TempDrives drives("C");
  // Other users need search permission on the directories above the file. Without it the open
  // would fail on the way there, and the mode of the file itself would not be what is tested.
  fs::permissions(drives.Host('C').parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(drives.Host('C'), fs::perms::all);
  const fs::path file = drives.WriteFile("C:\\LOCKED.TXT", "x");
  fs::permissions(file, fs::perms::none);  // nobody reads it, its owner neither
  EXPECT_EQ(ErrorAsNobody([] { plat::OpenInput("LOCKED.TXT", 1); }), plat::err::kPermissionDenied);
}

TEST(TextFile, InjectedFaults) {
  TempDrives drives("C");
  drives.WriteFile("C:\\A.TXT", "a,b");
  // An injected fault strikes one call and is then used up: the same open succeeds right after it.
  // That second open also shows that the failed one left channel 1 free.
  plat::InjectFault(plat::FaultPoint::OpenInput, plat::err::kDiskNotReady);
  EXPECT_EQ(ErrorOf([] { plat::OpenInput("A.TXT", 1); }), plat::err::kDiskNotReady);
  plat::OpenInput("A.TXT", 1);
  plat::InjectFault(plat::FaultPoint::ReadItem, plat::err::kDiskMedia);
  EXPECT_EQ(ErrorOf([] { plat::ReadItem(1); }), plat::err::kDiskMedia);
  EXPECT_EQ(plat::ReadItem(1), "a");  // a failed read takes nothing
}

}  // namespace
