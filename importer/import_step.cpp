#include "importer/import_step.h"

#include <optional>
#include <string>
#include <string_view>

#include "importer/globals.h"
#include "importer/reader.h"
#include "importer/review.h"
#include "importer/writer.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/console/keys.h"
#include "platform/dos/textfile.h"

namespace stmtimp {

namespace {

// ＜次=f.10＞　　＜戻=f.1＞　　＜中止=ESC＞　　＜選択=スペース＞　　   　　　
constexpr std::string_view kKeyLine =
    "\x81\x83\x8E\x9F=f.10\x81\x84\x81@\x81@\x81\x83\x96\xDF=f.1\x81\x84\x81@\x81@\x81\x83\x92\x86"
    "\x8E~=ESC\x81\x84\x81@\x81@\x81\x83\x91I\x91\xF0=\x83X\x83y\x81[\x83X\x81\x84\x81@\x81@   "
    "\x81@\x81@\x81@";
// 実行－Ｙ　中止－ＥＳＣ
constexpr std::string_view kConfirm =
    "\x8E\xC0\x8Ds\x81|\x82x\x81@\x92\x86\x8E~\x81|\x82"
    "d\x82r\x82"
    "b";
// インポートされました。科目等補充は出納簿で行ないます
constexpr std::string_view kDone =
    "\x83"
    "C\x83\x93\x83|\x81[\x83g\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\x89\xC8\x96\xDA\x93\x99\x95\xE2\x8F[\x82\xCD\x8Fo\x94[\x95\xEB\x82\xC5\x8Ds\x82\xC8\x82\xA2"
    "\x82\xDC\x82\xB7";
// ８００行を超えた分は読み込まれていません。ファイルを分割して下さい。
constexpr std::string_view kRestNotRead =
    "\x82W\x82O\x82O\x8Ds\x82\xF0\x92\xB4\x82\xA6\x82\xBD\x95\xAA\x82\xCD\x93\xC7\x82\xDD\x8D\x9E"
    "\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x95\xAA\x8A\x84\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2\x81"
    "B";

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
  return pageTop < kPageTopLimit && list[static_cast<std::size_t>(pageTop + kPageRows)].month != 0;
}

// F10: "Y" or "y" writes the marked lines. Either way the importer goes back
// to the main program.
void Confirm(const StatementList& list, DownloadFile& file) {
  plat::SetColour(6, 0);
  plat::MoveCursor(24, 10);
  plat::PrintText(kConfirm);
  const std::string answer = plat::WaitKey();
  if (answer == "Y" || answer == "y") {
    WriteCashBookRows(list);
    ImporterState = 5;
    plat::MoveCursor(24, 5);
    plat::PrintText(kDone);
    plat::CloseAll();
    file.ClosedWithAll();
    plat::WaitKey();
    return;
  }
  ImporterState = 5;
  file.Close();
}

}  // namespace

void RunImportStep(std::int16_t& selectedEntry) {
  StatementList list(kStatementSlots);
  DownloadFile file;

  plat::ClearScreen();
  plat::SetColour(0, 3);
  plat::MoveCursor(25, 1);
  plat::PrintText(kKeyLine);
  plat::SetColour(7, 0);
  plat::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);

  plat::Present();
  if (file.Read(list, selectedEntry)) {
    // The list is full; the detail lines behind the 800th were not read.
    plat::SetColour(0, 5);
    plat::MoveCursor(20, 10);
    plat::PrintText(kRestNotRead);
  }

  plat::SetColour(7, 0);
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
      mark = mark == 0 ? -1 : 0;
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
      ImporterState = 5;
      file.Close();
      return;
    } else if (key == plat::key::kF1) {
      ImporterState = 2;
      plat::ChangeDrive(StartDirectory);
      plat::ChangeDirectory(StartDirectory);
      plat::ClearScreen();
      file.Close();
      return;
    }
  }
}

}  // namespace stmtimp
