#include "startcheck/startcheck.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/chain.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace startchk {

std::array<std::string, 9> ReportNames;
std::int16_t CurrentStep = 0;
std::int16_t RetryFlag = 0;

namespace {

// Step 1 drops "prnidx" but names it in upper case; every other step shows
// the name it drops.
constexpr std::array<std::string_view, 9> kReportNames = {
    "PRNIDX", "TUKIDX", "BUMIDX", "KAMIDX", "BIKIDX", "TEKIDX", "CHKIDX", "BUIDX", "kodidx"};

constexpr std::string_view kMainProgram = "rav.exe";
constexpr int kMessageRow = 18;
constexpr int kMessageColumn = 5;

std::function<void(const plat::ScreenModel&)> launchHook;

// The texts are written here in UTF-8 and shown in Shift-JIS.
void Print(std::string_view utf8, bool lineEnd = false) {
  plat::PrintText(sjis::FromUtf8(utf8), lineEnd);
}

void ShowBanner() {
  plat::ClearScreen();
  plat::MoveCursor(4, 20);
  Print("ＲＡＶ農業簿記　Ver05-4/1", true);
  plat::MoveCursor(6, 40);
  Print("農業簿記システム　データ保守");
  plat::MoveCursor(10, 15);
  Print("データファイルのチェック中");
  plat::MoveCursor(16, 10);
  plat::PrintText(std::string(55, ' '));
}

std::string DataFilePath() {
  return rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
}

void ShowPathLine() {
  RetryFlag = 0;
  plat::MoveCursor(16, 4);
  Print("TOU.DATのパス　");
  plat::SetColour(5, 0);
  plat::PrintText(rav::HandOver().DataDirectory);
  plat::PrintText(rav::kDataFileName);
  plat::SetColour(7, 0);
  for (std::size_t i = 0; i < ReportNames.size(); ++i)
    ReportNames[i] = std::string(kReportNames[i]);
}

void ShowLaunchMessage() {
  plat::ResetOutputWindow();
  plat::MoveCursor(kMessageRow, kMessageColumn);
  Print("ＲＡＶ農業簿記の起動         ");
  plat::SetColour(7, 0);
}

[[noreturn]] void Launch() {
  if (launchHook) launchHook(plat::Screen());
  plat::ResetOutputWindow();
  plat::CloseAll();
  plat::ClearScreen();
  plat::ChainTo(kMainProgram);
}

// The launch after an error report failed too: there is nothing left to try.
[[noreturn]] void EndAfterFailedLaunch(int number) {
  plat::MoveCursor(kMessageRow, kMessageColumn);
  plat::PrintText(std::string(50, ' '));
  plat::MoveCursor(kMessageRow, kMessageColumn);
  Print("ＲＡＶ農業簿記を起動できません");
  plat::PrintInteger(number);
  Print("(hit any key)");
  plat::WaitKey();
  throw LaunchFailed(number);
}

// Shows the message of an error that is not 83 at row 18.
void ReportError(int number) {
  plat::MoveCursor(kMessageRow, kMessageColumn);
  switch (number) {
    case plat::err::kFeatureUnavailable:
      Print("ISAMENG.EXE が常駐しておりません。常駐して下さい", true);
      break;
    case plat::err::kNeedsRepair:
      Print("データファイルに問題があります。ＲＡＶメインで修復措置をして下さい", true);
      break;
    case plat::err::kPermissionDenied:
      Print("ファイル、ディスクが書込み禁止です", true);
      RetryFlag = -1;
      break;
    case plat::err::kDiskNotReady:
    case plat::err::kDeviceUnavailable:
      Print("ドライブ、ディスクが準備されておりません", true);
      RetryFlag = -1;
      break;
    default:
      Print("予期しないエラーです");
      plat::PrintInteger(number);
      plat::PrintText("", true);
      break;
  }
}

// Where the run goes on: the path line (which opens the table), the drop of
// step `nextStep`, the launch message, or the launch itself.
enum class Resume { kPathLine, kDrops, kLaunchMessage, kLaunch };

}  // namespace

LaunchFailed::LaunchFailed(int number)
    : std::runtime_error("rav.exe could not be started (error " + std::to_string(number) + ")"),
      number_(number) {}

void WatchLaunch(std::function<void(const plat::ScreenModel&)> hook) {
  launchHook = std::move(hook);
}

void ReportDeletion(int step) {
  plat::PrintText("", true);
  plat::MoveCursor(12, 5);
  plat::SetColour(5, 0);
  Print("データファイル　TOU.DATに問題があり修復しました");
  plat::MoveCursor(13, 5);
  Print("TOU.DATの　");
  plat::PrintText(ReportNames.at(static_cast<std::size_t>(step - 1)));
  Print("　を削除しました   ");
  Print("(hit any key)");
  plat::WaitKey();
  plat::SetColour(7, 0);
  plat::PrintText("", true);
}

void RunStartCheck() {
  ShowBanner();

  Resume at = Resume::kPathLine;
  int nextStep = 1;
  // The launch gets two tries at most: once on the way through (or after an
  // error report) and once more after its own failure was reported. A launch
  // that fails after that ends the program instead of going round again.
  bool launchAfterReport = false;
  bool launchFailedBefore = false;
  // Channel 1 holds the table: a return to the path line after the open
  // closes it before opening it again.
  bool tableOpen = false;

  for (;;) {
    try {
      if (at == Resume::kPathLine) {
        if (tableOpen) {
          tableOpen = false;
          plat::isam::CloseTable(rav::kCashBookChannel);
        }
        ShowPathLine();
        plat::isam::OpenTable(DataFilePath(), rav::kCashBookTable, rav::kCashBookChannel,
                              rav::CashBookLayout());
        tableOpen = true;
        nextStep = 1;
        at = Resume::kDrops;
      }
      if (at == Resume::kDrops) {
        for (int k = nextStep; k <= 9; ++k) {
          CurrentStep = static_cast<std::int16_t>(k);
          plat::isam::DropIndex(rav::kCashBookChannel,
                                rav::kLeftoverIndexes[static_cast<std::size_t>(k - 1)]);
          ReportDeletion(k);
        }
        at = Resume::kLaunchMessage;
      }
      if (at == Resume::kLaunchMessage) {
        ShowLaunchMessage();
        at = Resume::kLaunch;
      }
      tableOpen = false;  // the launch closes every channel
      Launch();
    } catch (const plat::DosError& e) {
      const int number = e.number();
      plat::SetColour(5, 0);
      plat::ResetOutputWindow();
      if (at == Resume::kLaunch) {
        if (launchAfterReport || launchFailedBefore) EndAfterFailedLaunch(number);
        launchFailedBefore = true;
      }
      if (number == plat::err::kIndexNotFound) {
        // The normal case: that index is absent. On with the next step.
        nextStep = CurrentStep + 1;
        at = Resume::kDrops;
        continue;
      }
      ReportError(number);
      plat::WaitKey();
      if (RetryFlag == -1) {
        plat::MoveCursor(kMessageRow, kMessageColumn);
        plat::PrintText(std::string(50, ' '));
        at = Resume::kPathLine;
        launchAfterReport = false;
      } else {
        at = Resume::kLaunch;
        launchAfterReport = true;
      }
    }
  }
}

}  // namespace startchk
