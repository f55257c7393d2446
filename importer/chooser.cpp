#include "importer/chooser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "importer/colours.h"
#include "importer/download_check.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/scan.h"
#include "importer/texts.h"
#include "platform/console/console.h"
#include "platform/console/function_keys.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "platform/text/sjis.h"
#include "shared/cashbook.h"
#include "shared/free_cells.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/import_log.h"
#include "shared/texts.h"

namespace stmtimp {

namespace {

constexpr int kWindowRows = 16;
constexpr int kLastWindowTop = kMaxEntries - kWindowRows;  // 84: the window shows slot 100
constexpr int kFirstListRow = 5;
constexpr int kListColumn = 30;
constexpr int kPathColumn = 21;
constexpr int kPathColumns = 80 - kPathColumn + 1;  // columns 21 to 80
constexpr int kNoteRow = rav::cells::kChooserNotes.firstRow;
constexpr int kNoteColumn = 25;

std::string_view TextOf(const EntryText& entry) {
  return std::string_view(entry.data(), entry.size());
}

bool HoldsEntry(int slot) {
  if (slot < 1 || slot > kMaxEntries) return false;
  const EntryText& entry = DirectoryList[static_cast<std::size_t>(slot)];
  return std::any_of(entry.begin(), entry.end(), [](char c) { return c != '\0'; });
}

// Byte offset of the first character `c`, stepping over
// double-byte characters whole (their second byte may equal a "\" or a blank).
std::size_t FindChar(std::string_view s, char c) {
  for (std::size_t i = 0; i < s.size(); i += sjis::CharLength(s, i)) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

std::size_t FindLastChar(std::string_view s, char c) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); i += sjis::CharLength(s, i)) {
    if (s[i] == c) last = i;
  }
  return last;
}

enum class EntryKind { Parent, Subdirectory, Drive, File };

// What Enter does with a slot. Drive entries are known from the scan, so a
// file or directory whose name begins with "-" keeps its own kind.
EntryKind Classify(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const EntryText& entry = DirectoryList[index];
  if (entry[0] == '.' && entry[1] == '.') return EntryKind::Parent;
  if (DriveSlots[index]) return EntryKind::Drive;
  if (DirectoryKinds[index] != kDownloadFileEntry && entry[kEntryWidth - 1] == '>') {
    return EntryKind::Subdirectory;
  }
  return EntryKind::File;
}

// The slot becomes the text before its first blank, filled with blanks.
void CutToName(int slot) {
  EntryText& entry = DirectoryList[static_cast<std::size_t>(slot)];
  const std::string_view text = TextOf(entry);
  const std::size_t blank = FindChar(text, ' ');
  if (blank == std::string_view::npos) return;
  const std::string cut = sjis::Fixed(text.substr(0, blank), kEntryWidth);
  std::memcpy(entry.data(), cut.data(), entry.size());
}

bool NamesDownloadFile(int slot) {
  const std::string_view name =
      sjis::TrimRight(TextOf(DirectoryList[static_cast<std::size_t>(slot)]));
  return name.size() >= 4 && name.substr(name.size() - 4) == ".API";
}

bool IsRoot(std::string_view path) { return path.size() <= 3; }

// The directory above `path` (C:\FARM\DATA gives C:\FARM, C:\FARM gives C:\).
std::string ParentOf(const std::string& path) {
  const std::size_t cut = FindLastChar(path, '\\');
  if (cut == std::string::npos) return path;
  std::string parent = path.substr(0, cut);
  if (parent.size() == 2) parent += '\\';
  return parent;
}

// A note below the list that stays until the next directory is listed.
std::string note;
// The report of the error after which the main loop runs the chooser again.
std::optional<Text> reportBefore;

// Makes `path` current, or, when it is gone, the nearest directory above it
// that still exists (and says so); returns the directory made current. A
// drive that is not ready, or a directory that may not be read, stays as it
// is: the scan then says why it cannot list it, and the list still leads out.
std::string EnterNearest(std::string path) {
  note.clear();
  plat::ChangeDrive(path);
  for (;;) {
    try {
      plat::ChangeDirectory(path);
      return path;
    } catch (const plat::DosError& e) {
      if (e.number() != plat::err::kPathNotFound) return path;
      if (IsRoot(path)) throw;
    }
    path = ParentOf(path);
    note = TextOf(Text::kMovedUp);
  }
}

// The list shown and the path shown name the same directory: BrowsePath is
// made current (or the nearest directory above it), or, when even that
// fails, the start directory takes its place.
void EnterBrowsePath() {
  try {
    if (BrowsePath.empty()) plat::Raise(plat::err::kPathNotFound, "no browse path");
    BrowsePath = EnterNearest(BrowsePath);
    return;
  } catch (const plat::DosError&) {
  }
  plat::ChangeDrive(StartDirectory);
  plat::ChangeDirectory(StartDirectory);
  BrowsePath = StartDirectory;
}

// The path as it fits its row: shown whole where it fits up to column 80,
// also beyond its box; a longer one would run on into the list's first row,
// so it loses its beginning, and "…" stands in front of the end, which is
// where the user is.
std::string PathInBox(const std::string& path) {
  if (path.size() <= static_cast<std::size_t>(kPathColumns)) return path;
  const std::string& ellipsis = TextOf(Text::kEllipsis);
  const std::size_t keep = static_cast<std::size_t>(kPathColumns) - ellipsis.size();
  // Cut at a character boundary: step through the path from its start.
  std::size_t from = 0;
  while (path.size() - from > keep) from += sjis::CharLength(path, from);
  return ellipsis + path.substr(from);
}

void PrintAt(int row, int column, std::string_view sjisText) {
  plat::MoveCursor(row, column);
  plat::PrintText(sjisText);
}

// Where the host's own name of the highlighted entry stands, when its
// 8.3 name in the list is not the same name (letter case aside).
constexpr int kLongNameRow = rav::cells::kChooserEntryFacts.firstRow;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

constexpr int kImportedRow = kLongNameRow + 1;
static_assert(kImportedRow <= rav::cells::kChooserEntryFacts.lastRow);

// When each download file of the list was imported before (by its content),
// as looked up the first time the highlight stood on it; forgotten at every
// scan.
std::map<std::filesystem::path, std::optional<std::string>> importedWhen;

void Scan() {
  ScanDirectory();
  importedWhen.clear();
}

// Files larger than this are not read for the hint: a statement of 800 lines
// is some 300 KB, and the highlight must not wait for a large file to be read.
constexpr std::uintmax_t kLargestLookedUp = std::uintmax_t{4} << 20;

// "YYYY/MM/DD HH:MM" of the latest import of this file's content, if any.
// A file or data file that cannot be read gives nothing: this is a hint.
std::optional<std::string> ImportedBefore(std::size_t slot) {
  const auto known = importedWhen.find(SlotHosts[slot]);
  if (known != importedWhen.end()) return known->second;
  std::optional<std::string> when;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(SlotHosts[slot], error);
  if (error || size > kLargestLookedUp) {
    importedWhen[SlotHosts[slot]] = when;
    return when;
  }
  try {
    const std::string_view entry = TextOf(DirectoryList[slot]);
    const DownloadFacts facts =
        ExamineDownloadFile((EndsInBackslash(BrowsePath) ? BrowsePath : BrowsePath + "\\") +
                            std::string(entry.substr(0, FindChar(entry, ' '))));
    constexpr int ch = rav::kCashBookChannel;
    const std::string& dataDirectory = rav::HandOver().DataDirectory;
    rav::OpenCashBook(dataDirectory + std::string(rav::kDataFileName), ch);
    try {
      sqlite3* db = plat::isam::sql::Connection(ch);
      rav::AttachRecord(db, rav::RecordFileOf(dataDirectory), false);
      const auto earlier = rav::LatestImportOf(db, facts.size, facts.hash);
      if (earlier) when = rav::MinutesOf(earlier->when);
    } catch (const plat::DosError&) {
    }
    plat::isam::CloseTable(ch);
  } catch (const plat::DosError&) {
  }
  importedWhen[SlotHosts[slot]] = when;
  return when;
}

// The host's name of the entry under the highlight, over the path, when the
// list shows it by another (8.3) name, and below it when a download file's
// content was imported before; the rows are blank otherwise.
void ShowEntryFacts(std::int16_t selectedEntry) {
  plat::SetColour(colours::kNormal);
  PrintAt(kLongNameRow, 1, std::string(plat::ScreenModel::kCols, ' '));
  PrintAt(kImportedRow, 1, std::string(plat::ScreenModel::kCols, ' '));
  const auto slot = static_cast<std::size_t>(selectedEntry);
  if (slot >= SlotHosts.size() || SlotHosts[slot].empty() || !HoldsEntry(selectedEntry)) return;
  if (DirectoryKinds[slot] == kDownloadFileEntry) {
    if (const auto when = ImportedBefore(slot)) {
      PrintAt(kImportedRow, kPathColumn, FillText(Text::kImportedOn, {*when}));
    }
  }
  const std::string hostName = SlotHosts[slot].filename().string();
  const std::string_view entry = TextOf(DirectoryList[slot]);
  const std::string_view dosName = sjis::TrimRight(entry.substr(0, FindChar(entry, ' ')));
  if (hostName.empty() || SameName(sjis::FromUtf8(hostName), dosName)) return;
  std::string text = FillText(Text::kLongName, {sjis::FromUtf8(hostName)});
  // Cut at a character boundary to the columns from 21 to 80.
  const std::size_t room = static_cast<std::size_t>(kPathColumns);
  std::size_t end = 0;
  while (end < text.size() && end + sjis::CharLength(text, end) <= room)
    end += sjis::CharLength(text, end);
  PrintAt(kLongNameRow, kPathColumn, text.substr(0, end));
}

}  // namespace

void DrawChooserScreen(std::int16_t selectedEntry, std::int16_t windowTop) {
  plat::SetColour(colours::kHeaderBar);
  PrintAt(1, 1, std::string(80, ' '));

  plat::DrawBox(152, 48, 472, 63);
  plat::DrawBox(216, 64, 408, 320);
  plat::DrawBox(80, 336, 560, 368);

  plat::SetColour(colours::kTitle);
  PrintAt(1, 25, TextOf(Text::kChooserTitle));
  plat::SetColour(colours::kKeyBar);
  PrintAt(25, 1, TextOf(Text::kChooserKeys));

  const rav::HandOverBlock& block = rav::HandOver();
  plat::SetColour(colours::kNormal);
  PrintAt(22, 24, TextOf(Text::kChooserTarget));
  PrintAt(23, 25, TextOf(Text::kChooserFiscalYear));
  plat::MoveCursor(23, 37);
  plat::PrintInteger(block.FiscalYear);
  plat::PrintText(TextOf(Text::kChooserOwner) +
                  std::string(block.OwnerName.data(), block.OwnerName.size()));

  plat::SetColour(colours::kNormal);
  PrintAt(4, kPathColumn, PathInBox(BrowsePath));
  // Where the terminal keeps F1: the key that stands for it, on the free row
  // under the data-set lines.
  if (rav::cells::Additions()) {
    plat::ShowFunctionKeyHint(rav::cells::kChooserKeyHint.firstRow,
                              rav::cells::kChooserKeyHint.firstColumn, true, false);
  }

  for (int row = 1; row <= kWindowRows; ++row) {
    const int slot = windowTop + row;
    const auto index = static_cast<std::size_t>(slot);
    const bool file = DirectoryKinds[index] == kDownloadFileEntry;
    if (slot == selectedEntry) {
      plat::SetColour(file ? colours::kSelectedFile : colours::kHighlight);
    } else {
      plat::SetColour(file ? colours::kDownloadFile : colours::kNormal);
    }
    PrintAt(row + kFirstListRow - 1, kListColumn,
            HoldsEntry(slot) ? TextOf(DirectoryList[index]) : std::string(kEntryWidth, ' '));
  }

  if (!rav::cells::Additions()) return;
  ShowEntryFacts(selectedEntry);
  plat::SetColour(colours::kNormal);
  if (reportBefore) {
    plat::SetColour(colours::kMessage);
    PrintAt(kNoteRow, kNoteColumn, TextOf(*reportBefore));
  } else if (ListingFault != 0) {
    PrintAt(kNoteRow, kNoteColumn, rav::NumberWithWords(ListingFault));
  } else if (!note.empty()) {
    PrintAt(kNoteRow, kNoteColumn, note);
  } else if (EntriesLeftOut) {
    PrintAt(kNoteRow, kNoteColumn, TextOf(Text::kEntriesLeftOut));
  }
}

void ShowAtNextChooserRun(Text report) { reportBefore = report; }

void ChooseFile(std::int16_t& selectedEntry) {
  std::int16_t windowTop = 0;
  std::int16_t windowRow = 1;
  // The list of the current directory, the highlight on its first slot.
  auto showNewDirectory = [&] {
    Scan();
    selectedEntry = 1;
    windowTop = 0;
    windowRow = 1;
    DrawChooserScreen(selectedEntry, windowTop);
  };

  EnterBrowsePath();
  showNewDirectory();
  // The report stands under the first list of this run only.
  reportBefore.reset();

  for (;;) {
    const std::string key = plat::PollKey();
    plat::MoveCursor(std::nullopt, std::nullopt, 0);

    if (key == plat::key::kDown) {
      const bool further = HoldsEntry(selectedEntry + 1);
      if (windowRow < kWindowRows) {
        if (further) ++windowRow;
      } else if (windowTop < kLastWindowTop && further) {
        ++windowTop;
      }
      selectedEntry = static_cast<std::int16_t>(windowTop + windowRow);
      DrawChooserScreen(selectedEntry, windowTop);
    } else if (key == plat::key::kUp) {
      if (windowRow > 1) {
        --windowRow;
      } else if (windowTop > 0) {
        --windowTop;
      }
      selectedEntry = static_cast<std::int16_t>(windowTop + windowRow);
      DrawChooserScreen(selectedEntry, windowTop);
    } else if (key == plat::key::kEnter) {
      switch (Classify(selectedEntry)) {
        case EntryKind::Parent: {
          if (FindLastChar(BrowsePath, '\\') != std::string::npos) {
            BrowsePath = EnterNearest(ParentOf(BrowsePath));
          }
          Scan();
          DrawChooserScreen(selectedEntry, windowTop);
          break;
        }
        case EntryKind::Subdirectory: {
          std::string path = BrowsePath;
          if (!EndsInBackslash(path)) path = std::string(sjis::TrimRight(path)) + '\\';
          const std::string_view slotText =
              TextOf(DirectoryList[static_cast<std::size_t>(selectedEntry)]);
          path += sjis::TrimRight(slotText.substr(0, 13));
          plat::ChangeDirectory(path);
          BrowsePath = path;
          note.clear();
          showNewDirectory();
          break;
        }
        case EntryKind::Drive: {
          // The directory the drive was last left in, or the nearest one
          // above it when that is gone.
          const char letter = DirectoryList[static_cast<std::size_t>(selectedEntry)][2];
          plat::ChangeDrive(std::string{letter, ':'});
          BrowsePath = EnterNearest(std::string(sjis::TrimRight(plat::CurrentDirectory())));
          showNewDirectory();
          break;
        }
        case EntryKind::File:
          CutToName(selectedEntry);
          if (NamesDownloadFile(selectedEntry)) {
            ImporterState = state::kImportStep;
            return;
          }
          break;
      }
    } else if (key == plat::key::kF1) {
      plat::ChangeDrive(StartDirectory);
      plat::ChangeDirectory(StartDirectory);
      plat::ClearScreen();
      ImporterState = state::kOpeningScreen;
      return;
    } else if (key == plat::key::kF10) {
      // Only a download file is handed to the import step.
      if (DirectoryKinds[static_cast<std::size_t>(selectedEntry)] == kDownloadFileEntry) {
        CutToName(selectedEntry);
        ImporterState = state::kImportStep;
        return;
      }
    } else if (key == plat::key::kEsc) {
      ImporterState = state::kBackToMainProgram;
      return;
    }
  }
}

}  // namespace stmtimp
