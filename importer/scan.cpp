#include "importer/scan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "importer/colours.h"
#include "importer/texts.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/text/sjis.h"

namespace stmtimp {

std::int16_t DriveAvailable = 0;
std::array<bool, kDirectorySlots> DriveSlots{};
std::array<std::filesystem::path, kDirectorySlots> SlotHosts;
bool EntriesLeftOut = false;
int ListingFault = 0;

namespace {

constexpr std::uint16_t kSetTransferAddress = 0x1A00;
constexpr std::uint16_t kFindFirst = 0x4E00;
constexpr std::uint16_t kFindNext = 0x4F00;
constexpr std::uint16_t kEveryKindOfEntry = 0x00FF;
constexpr char kFirstDrive = 'A';
constexpr char kLastDrive = 'X';  // Y and Z are never tried

EntryText ToEntry(std::string_view text) {
  const std::string fixed = sjis::Fixed(text, kEntryWidth);
  EntryText entry{};
  std::memcpy(entry.data(), fixed.data(), entry.size());
  return entry;
}

// The name, blanks up to 15 bytes, then "<dir>" in bytes 16 to 20.
EntryText SubdirectoryEntry(std::string_view name) {
  std::string text(name);
  text.append(text.size() < 15 ? 15 - text.size() : 0, ' ');
  return ToEntry(text + "<dir>");
}

// The name, five blanks, the size with one leading blank, cut to 20 bytes.
EntryText DownloadFileEntry(std::string_view name, std::uint32_t size) {
  return ToEntry(std::string(name) + "     " + " " + std::to_string(size));
}

EntryText DriveEntry(char letter) { return ToEntry(std::string("- ") + letter + " -"); }

// The last three characters (a double-byte character counting as one) are "API".
bool EndsInApi(std::string_view name) {
  const std::size_t chars = sjis::CountChars(name);
  if (chars < 3) return false;
  return name.substr(sjis::ByteOffsetOfChar(name, chars - 3)) == "API";
}

// ---- The scan's own error handling -------------------------------------

enum class Then { GoOn, Retry };

// After a device that is unavailable or a disk that is not ready. A failure
// here is let go: the scan makes the drive it started on current again at its
// end.
void MakeBrowseDriveCurrent() {
  if (BrowsePath.empty()) return;
  try {
    plat::ChangeDrive(BrowsePath);
  } catch (const plat::DosError&) {
  }
}

// The ESC answer to a disk-media error. A missing FF.DAT is the normal case
// and no error; any other failure is handled as an unknown error, once.
void DeleteFfDat() {
  try {
    plat::DeleteFile("FF.DAT");
  } catch (const plat::DosError& e) {
    if (e.number() != plat::err::kFileNotFound) DriveAvailable = kDriveUnavailable;
    plat::CloseAll();
    if (e.number() != plat::err::kFileNotFound) plat::WaitKey();
  }
}

Then HandleScanError(int number) {
  switch (number) {
    case plat::err::kDeviceUnavailable:
    case plat::err::kDiskNotReady:
      MakeBrowseDriveCurrent();
      DriveAvailable = kDriveUnavailable;
      return Then::GoOn;
    case plat::err::kDiskMedia:
      DriveAvailable = kDriveUnavailable;
      plat::MoveCursor(17, 65);
      plat::PrintText(TextOf(Text::kDiskFault));
      plat::MoveCursor(18, 65);
      plat::PrintText(TextOf(Text::kDiskFaultKeys));
      if (plat::WaitKey() == plat::key::kEsc) {
        DeleteFfDat();
        return Then::GoOn;
      }
      return Then::Retry;
    case plat::err::kFileNotFound:
      plat::CloseAll();
      return Then::GoOn;
    default:
      // One key, with nothing shown.
      DriveAvailable = kDriveUnavailable;
      plat::CloseAll();
      plat::WaitKey();
      return Then::GoOn;
  }
}

int lastStepError = 0;  // of the last step that failed

// Runs one step of the scan under its own error handling. False when the
// step failed and the scan goes on with the step after it.
template <class Step>
bool RunStep(Step step) {
  for (;;) {
    try {
      step();
      return true;
    } catch (const plat::DosError& e) {
      lastStepError = e.number();
      if (HandleScanError(e.number()) == Then::GoOn) return false;
    }
  }
}

struct Listed {
  EntryText text;
  std::int16_t kind = kOtherEntry;
  std::filesystem::path host;
};

// Walks the current directory; keeps at most kMaxEntries entries and notes
// when there were more. A find that fails and is not retried ends the walk.
// A directory outside a root always holds "..": when the walk did not give
// it, the directory could not be listed (removed, or unreadable), and ".."
// is put first, so that the user can leave it; ListingFault says why.
std::vector<Listed> WalkCurrentDirectory() {
  std::vector<Listed> listed;
  FindBuffer buffer{};
  std::int16_t attribute = 0;
  std::int16_t count = 0;
  bool parentSeen = false;
  lastStepError = 0;
  for (;;) {
    std::string name;
    if (!RunStep([&] { name = FindEntry("*.*", attribute, buffer, count); })) break;
    if (name.empty()) break;
    Listed entry;
    if (attribute & kAttrDirectory) {
      if (name == ".") continue;
      if (name == "..") parentSeen = true;
      entry = {SubdirectoryEntry(name), kOtherEntry, plat::FoundHostPath()};
    } else {
      if (attribute & (kAttrHidden | kAttrSystem | kAttrVolumeLabel)) continue;
      if (!EndsInApi(name)) continue;
      entry = {DownloadFileEntry(name, FoundSize(buffer)), kDownloadFileEntry,
               plat::FoundHostPath()};
    }
    if (static_cast<int>(listed.size()) == kMaxEntries) {
      EntriesLeftOut = true;
      break;
    }
    listed.push_back(entry);
  }
  std::string here;
  RunStep([&] { here = plat::CurrentDirectory(); });
  const bool atRoot = here.size() <= 3;
  if (lastStepError != 0) ListingFault = lastStepError;
  if (!atRoot && !parentSeen) {
    if (ListingFault == 0) ListingFault = plat::err::kPathNotFound;
    listed.insert(listed.begin(), Listed{SubdirectoryEntry(".."), kOtherEntry, {}});
    if (static_cast<int>(listed.size()) > kMaxEntries) listed.pop_back();
  }
  return listed;
}

// The letters from A on that can be made current, up to the first that cannot.
std::vector<char> ProbeDrives() {
  std::vector<char> drives;
  for (char letter = kFirstDrive; letter <= kLastDrive; ++letter) {
    // A retry that succeeds finds the drive available after all.
    RunStep([&] {
      DriveAvailable = kDriveAvailable;
      plat::ChangeDrive(std::string(1, letter));
    });
    if (DriveAvailable == kDriveUnavailable) break;
    drives.push_back(letter);
  }
  return drives;
}

}  // namespace

std::uint32_t FoundSize(const FindBuffer& buffer) {
  return static_cast<std::uint32_t>(buffer[kFindSize]) |
         static_cast<std::uint32_t>(buffer[kFindSize + 1]) << 8 |
         static_cast<std::uint32_t>(buffer[kFindSize + 2]) << 16 |
         static_cast<std::uint32_t>(buffer[kFindSize + 3]) << 24;
}

std::string FindEntry(std::string_view pattern, std::int16_t& attribute, FindBuffer& buffer,
                      std::int16_t& count) {
  plat::Registers regs;
  regs.ax = kSetTransferAddress;
  regs.dsdx = buffer.data();
  plat::DosCall(0x21, regs);

  std::string zeroEnded(pattern);
  zeroEnded.push_back('\0');
  regs = plat::Registers{};
  if (count == 0) {
    regs.ax = kFindFirst;
    regs.cx = kEveryKindOfEntry;
    regs.dsdx = zeroEnded.data();
  } else {
    regs.ax = kFindNext;
  }
  plat::DosCall(0x21, regs);

  if (regs.flags & plat::kCarryFlag) {
    count = 0;
    attribute = 0;
    return "";
  }
  const std::string_view field(reinterpret_cast<const char*>(buffer.data() + kFindName),
                               kFindNameBytes);
  // A lead byte right before the zero byte is a character of its own (a name
  // may end in one), not the first half of a pair with the zero byte.
  std::size_t end = 0;
  while (end < field.size() && field[end] != '\0') {
    const std::size_t n = sjis::CharLength(field, end);
    end += n == 2 && field[end + 1] == '\0' ? 1 : n;
  }
  // Never back to 0, which would start the walk again.
  if (count < std::numeric_limits<std::int16_t>::max()) ++count;
  attribute = buffer[kFindAttribute];
  return std::string(field.substr(0, std::min(end, field.size())));
}

void ScanDirectory() {
  DriveAvailable = kDriveUnavailable;
  plat::SetColour(colours::kNormal);
  plat::ClearScreen();
  std::fill(DirectoryList.begin(), DirectoryList.end(), EntryText{});
  std::fill(DirectoryKinds.begin(), DirectoryKinds.end(), kOtherEntry);
  DriveSlots.fill(false);
  SlotHosts.fill({});
  EntriesLeftOut = false;
  ListingFault = 0;

  std::vector<Listed> listed = WalkCurrentDirectory();

  std::string startDrive = BrowsePath.substr(0, 2);
  RunStep([&] { startDrive = plat::CurrentDirectory().substr(0, 2); });
  const std::vector<char> drives = ProbeDrives();
  RunStep([&] {
    if (!startDrive.empty()) plat::ChangeDrive(startDrive);
  });

  // The drive entries always fit: they are the way out of a crowded directory.
  const std::size_t room = static_cast<std::size_t>(kMaxEntries) - drives.size();
  if (listed.size() > room) {
    listed.resize(room);
    EntriesLeftOut = true;
  }
  std::size_t slot = 1;
  for (const Listed& entry : listed) {
    DirectoryList[slot] = entry.text;
    DirectoryKinds[slot] = entry.kind;
    SlotHosts[slot] = entry.host;
    ++slot;
  }
  for (char letter : drives) {
    DirectoryList[slot] = DriveEntry(letter);
    DriveSlots[slot] = true;
    ++slot;
  }
}

}  // namespace stmtimp
