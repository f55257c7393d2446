#include "importer/chooser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/scan.h"
#include "importer/texts.h"
#include "platform/console/console.h"
#include "platform/console/function_keys.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/text/sjis.h"
#include "shared/handover.h"
#include "shared/texts.h"

namespace stmtimp {

namespace {

constexpr int kWindowRows = 16;
constexpr int kLastWindowTop = kMaxEntries - kWindowRows;  // 84: the window shows slot 100
constexpr int kFirstListRow = 5;
constexpr int kListColumn = 30;
constexpr int kPathColumns = 39;  // columns 21 to 59, inside the path's box
constexpr int kNoteRow = 21;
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

// The path as it fits its box: a longer one loses its beginning, and "…"
// stands in front of the end, which is where the user is.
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
  PrintAt(4, 21, PathInBox(BrowsePath));
  // Where the terminal keeps F1: the key that stands for it, below the title bar.
  plat::ShowFunctionKeyHint(2, 62, true, false);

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

  plat::SetColour(colours::kNormal);
  if (ListingFault != 0) {
    PrintAt(kNoteRow, kNoteColumn, rav::NumberWithWords(ListingFault));
  } else if (!note.empty()) {
    PrintAt(kNoteRow, kNoteColumn, note);
  } else if (EntriesLeftOut) {
    PrintAt(kNoteRow, kNoteColumn, TextOf(Text::kEntriesLeftOut));
  }
}

void ChooseFile(std::int16_t& selectedEntry) {
  std::int16_t windowTop = 0;
  std::int16_t windowRow = 1;
  // The list of the current directory, the highlight on its first slot.
  auto showNewDirectory = [&] {
    ScanDirectory();
    selectedEntry = 1;
    windowTop = 0;
    windowRow = 1;
    DrawChooserScreen(selectedEntry, windowTop);
  };

  EnterBrowsePath();
  showNewDirectory();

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
          ScanDirectory();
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
