#include "importer/import_step.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/progress.h"
#include "importer/reader.h"
#include "importer/review.h"
#include "importer/scan.h"
#include "importer/texts.h"
#include "importer/writer.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"

namespace stmtimp {

namespace {

// Frame around the column header and the list rows, in pixels.
constexpr int kBoxLeft = 56;
constexpr int kBoxTop = 30;
constexpr int kBoxRight = 540;
constexpr int kBoxBottom = 290;

// The download file is open from the reading until the user leaves the
// review. It is closed on every way out, also when an error ends the step:
// left open, it would hold its channel and make the step's next start fail.
class DownloadFile {
 public:
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() {
    if (!open_) return;
    try {
      plat::CloseFile(kDownloadChannel);
    } catch (const plat::DosError&) {
      // The error that ends the step is the one reported.
    }
  }

  bool Read(StatementList& list, std::int16_t selectedEntry) {
    const bool rest = ReadDownloadFile(list, selectedEntry);
    open_ = true;
    return rest;
  }
  void Close() {
    if (!open_) return;
    open_ = false;
    plat::CloseFile(kDownloadChannel);
  }
  // Closed together with every other channel.
  void ClosedWithAll() { open_ = false; }

 private:
  bool open_ = false;
};

// Scrolling one line on: only while the page is below the limit and the slot
// that would come into view holds a month.
bool CanScroll(const StatementList& list, std::int16_t pageTop) {
  return pageTop < kPageTopLimit &&
         list[static_cast<std::size_t>(pageTop) + static_cast<std::size_t>(kPageRows)].month != 0;
}

// F10: "Y" or "y" writes the marked lines. Either way the importer goes back
// to the main program.
void Confirm(const StatementList& list, DownloadFile& file) {
  plat::SetColour(colours::kQuestion);
  plat::MoveCursor(24, 10);
  plat::PrintText(TextOf(Text::kConfirmImport));
  const std::string answer = plat::WaitKey();
  if (answer == "Y" || answer == "y") {
    WriteCashBookRows(list);
    ImporterState = state::kBackToMainProgram;
    plat::MoveCursor(24, 5);
    plat::PrintText(TextOf(Text::kImportDone));
    plat::CloseAll();
    file.ClosedWithAll();
    plat::WaitKey();
    return;
  }
  ImporterState = state::kBackToMainProgram;
  file.Close();
}

// The chosen name still stands for the host file the chooser listed under
// it: a short name can pass to another file when the directory changes (a
// new file may take the alias), and then the user would import a file other
// than the one chosen. Entries the chooser did not list pass.
bool StillTheFileListed(std::int16_t selectedEntry) {
  const auto slot = static_cast<std::size_t>(selectedEntry);
  if (slot >= SlotHosts.size() || SlotHosts[slot].empty()) return true;
  const EntryText& entry = DirectoryList[slot];
  const std::string path =
      DownloadFilePath(BrowsePath, std::string_view(entry.data(), entry.size()));
  return !plat::FindFile(path).empty() && plat::HostPath(path) == SlotHosts[slot];
}

}  // namespace

void RunImportStep(std::int16_t& selectedEntry) {
  StatementList list(kStatementSlots);
  DownloadFile file;

  plat::ClearScreen();
  plat::SetColour(colours::kKeyBar);
  plat::MoveCursor(25, 1);
  plat::PrintText(TextOf(Text::kImportKeys));
  plat::SetColour(colours::kNormal);
  plat::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);

  if (!StillTheFileListed(selectedEntry)) {
    plat::SetColour(colours::kMessage);
    plat::MoveCursor(20, 10);
    plat::PrintText(TextOf(Text::kFileChanged));
    plat::WaitKey();
    ImporterState = 2;  // the chooser lists the directory afresh
    return;
  }

  bool restNotRead = false;
  {
    plat::Present();
    ProgressLine progress(22, 10, Text::kReadingFile, Text::kBytes);
    struct Watch {
      explicit Watch(ProgressLine& line) {
        plat::WatchReading([&line](int channel, std::uint64_t bytes) {
          if (channel == kDownloadChannel) line.Update(bytes);
        });
      }
      ~Watch() { plat::WatchReading({}); }
      Watch(const Watch&) = delete;
      Watch& operator=(const Watch&) = delete;
    } watch(progress);
    restNotRead = file.Read(list, selectedEntry);
  }
  if (restNotRead) {
    // The list is full; the detail lines behind the 800th were not read.
    plat::SetColour(colours::kMessage);
    plat::MoveCursor(20, 10);
    plat::PrintText(TextOf(Text::kRestNotRead));
  }

  plat::SetColour(colours::kNormal);
  std::int16_t cursorRow = 0;
  std::int16_t pageTop = 1;
  DrawReviewPage(list, cursorRow, pageTop);

  for (;;) {
    const std::string key = plat::PollKey();
    plat::MoveCursor(std::nullopt, std::nullopt, 0);
    if (key == plat::key::kDown) {
      if (cursorRow < kPageRows - 1) {
        if (list[static_cast<std::size_t>(pageTop + cursorRow + 1)].month != 0) ++cursorRow;
      } else if (CanScroll(list, pageTop)) {
        ++pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop);
    } else if (key == plat::key::kUp) {
      if (cursorRow > 0) {
        --cursorRow;
      } else if (pageTop > 1) {
        --pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop);
    } else if (key == plat::key::kSpace) {
      std::int16_t& mark = SelectionMarks.at(static_cast<std::size_t>(pageTop + cursorRow));
      mark = mark == kUnmarked ? kMarked : kUnmarked;
      if (cursorRow < kPageRows - 1) {
        ++cursorRow;
      } else if (CanScroll(list, pageTop)) {
        ++pageTop;
      }
      DrawReviewPage(list, cursorRow, pageTop);
    } else if (key == plat::key::kF10) {
      Confirm(list, file);
      return;
    } else if (key == plat::key::kEsc) {
      ImporterState = state::kBackToMainProgram;
      file.Close();
      return;
    } else if (key == plat::key::kF1) {
      ImporterState = state::kChooseFile;
      plat::ChangeDrive(StartDirectory);
      plat::ChangeDirectory(StartDirectory);
      plat::ClearScreen();
      file.Close();
      return;
    }
  }
}

}  // namespace stmtimp
