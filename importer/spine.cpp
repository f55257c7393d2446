#include "importer/spine.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "importer/chooser.h"
#include "importer/colours.h"
#include "importer/globals.h"
#include "importer/import_step.h"
#include "importer/opening.h"
#include "importer/reader.h"
#include "importer/texts.h"
#include "platform/channels/channels.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/text/sjis.h"
#include "shared/free_cells.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/texts.h"

namespace stmtimp {
namespace {

namespace cells = rav::cells;

constexpr std::string_view kMainProgram = "RAV.EXE";
constexpr int kDisplayMode = 88;
constexpr int kSettingsChannel = 1;
constexpr std::int16_t kNormalReturn = 2;
// Where a report goes whose line end on row 25 would scroll the screen.
constexpr int kReportColumn = 5;

std::array<std::function<void()>, 4> replacedRoutines;

// Where the run stands when an error arrives: in the start-up (from the
// display mode to the data directory), in the state loop, on the normal way
// back to the main program, on
// the way back after an error, or finished because even that way is blocked.
enum class Phase { StartingUp, Looping, Returning, LeavingAfterError, Ended };

// What the handler leaves for the top of the loop: the work that may itself
// fail runs there, inside the handler's reach, and not in the handler.
struct Pending {
  bool closeAll = false;
  bool enterStartDirectory = false;
};

void EnterStartDirectory() {
  plat::ChangeDrive(StartDirectory);
  plat::ChangeDirectory(StartDirectory);
}

[[noreturn]] void ChainToMainProgram() { plat::ChainTo(kMainProgram); }

std::string SettingsPath() {
  const bool atRoot = EndsInBackslash(StartDirectory);
  return StartDirectory + (atRoot ? "" : "\\") + std::string(rav::kSettingsFile);
}

// The start-up after the program data is allocated: the display mode, the
// start directory, the settings file's data directory made current.
void StartUp() {
  plat::SelectDisplayMode(kDisplayMode);
  SelectedEntry = 1;
  StartDirectory = std::string(sjis::TrimRight(plat::CurrentDirectory()));
  BrowsePath = StartDirectory;
  plat::SetEnvironment("PATH=" + StartDirectory);
  plat::ClearScreen();

  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    plat::MoveCursor(10, 2);
    plat::PrintText(TextOf(Text::kNoSettingsFile), true);
    plat::WaitKey();
    ChainToMainProgram();
  }

  plat::MoveCursor(5, 1);
  plat::OpenInput(SettingsPath(), kSettingsChannel);
  rav::HandOver().DataDirectory = plat::ReadItem(kSettingsChannel);
  plat::ReadItem(kSettingsChannel);  // item 2 belongs to the main program
  plat::CloseFile(kSettingsChannel);

  EnteringDataDirectory = kEnteringDataDirectory;
  SelectedEntry = 1;
  const std::string& data = rav::HandOver().DataDirectory;
  plat::ChangeDrive(data.substr(0, 1));
  BrowsePath = EndsInBackslash(data) && data.size() > 3 ? data.substr(0, data.size() - 1) : data;
  plat::ChangeDirectory(BrowsePath);
  EnteringDataDirectory = kNotEntering;
  ImporterState = state::kOpeningScreen;
}

void RunRoutine(int state, const std::function<void()>& own) {
  if (replacedRoutines[state]) {
    replacedRoutines[state]();
  } else {
    own();
  }
}

void RunState() {
  switch (ImporterState) {
    case state::kOpeningScreen:
      RunRoutine(state::kOpeningScreen, [] { RunOpeningScreen(); });
      break;
    case state::kChooseFile:
      RunRoutine(state::kChooseFile, [] { ChooseFile(SelectedEntry); });
      break;
    case state::kImportStep:
      RunRoutine(state::kImportStep, [] { RunImportStep(SelectedEntry); });
      break;
    default:  // no routine sets another value; leave rather than loop on it
      ImporterState = state::kBackToMainProgram;
      break;
  }
}

// The normal way back: the start directory current, the return code set.
[[noreturn]] void ReturnToMainProgram() {
  EnterStartDirectory();
  rav::HandOver().ReturnCode = kNormalReturn;
  ChainToMainProgram();
}

void ShowMessage(int row, int column, Text text) {
  plat::MoveCursor(row, column);
  plat::SetColour(colours::kMessage);
  plat::PrintText(TextOf(text));
}

// What a report that repeats offers besides any key: ESC leaves, and in the
// import step F1 goes back to the chooser.
std::string WaysOut(Phase phase) {
  if (phase != Phase::Looping) return "";
  const std::string& gap = TextOf(Text::kReportGap);
  std::string ways = gap + TextOf(Text::kEscQuits);
  if (ImporterState == state::kImportStep) ways += gap + TextOf(Text::kF1Back);
  return ways;
}

// The screen a report stands on, for the free cells its words may take.
cells::Screen ReportScreen(Phase phase) {
  if (phase != Phase::Looping) return cells::Screen::kReports;
  switch (ImporterState) {
    case state::kOpeningScreen:
      return cells::Screen::kOpening;
    case state::kChooseFile:
      return cells::Screen::kChooser;
    case state::kImportStep:
      // Before its page is drawn the step's screen holds no title yet.
      return plat::Screen().At(1, 10).byte == ' ' ? cells::Screen::kReports
                                                  : cells::Screen::kReview;
    default:
      return cells::Screen::kReports;
  }
}

bool AnchorHolds(const cells::Anchor& anchor) {
  const std::string text = sjis::FromUtf8(anchor.utf8);
  const plat::ScreenModel& s = plat::Screen();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = anchor.column + static_cast<int>(i);
    if (column > plat::ScreenModel::kCols) return false;
    if (s.At(anchor.row, column).byte != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

// The span of `screen` that holds `width` columns from (row, column), if any.
const cells::Span* SpanHolding(cells::Screen screen, int row, int column, int width) {
  for (const cells::Span& span : cells::kAll) {
    if (span.screen != screen || span.lineRowsOnly) continue;
    if (row < span.firstRow || row > span.lastRow) continue;
    if (column < span.firstColumn || column + width - 1 > span.lastColumn) continue;
    if (span.when && !AnchorHolds(*span.when)) continue;
    if ((span.unless[0] && AnchorHolds(*span.unless[0])) ||
        (span.unless[1] && AnchorHolds(*span.unless[1]))) {
      continue;
    }
    return &span;
  }
  return nullptr;
}

// The words for a reported number (and the ways out of a report that
// repeats) go behind the number when the free cells of that row hold them,
// else on the last row of a free span of the screen that does; the number
// stays where it is.
void ShowWords(const std::string& words, cells::Screen screen) {
  const plat::ScreenModel& s = plat::Screen();
  const int row = s.CursorRow();
  const int column = s.CursorColumn();
  const int width = static_cast<int>(words.size());
  if (SpanHolding(screen, row, column, width) != nullptr) {
    plat::PrintText(words);
    return;
  }
  for (const cells::Span& span : cells::kAll) {
    if (span.screen != screen || span.when || span.unless[0] || span.lineRowsOnly) continue;
    if (span.width() < width || span.lastRow == row) continue;
    plat::MoveCursor(span.lastRow, span.firstColumn);
    plat::SetColour(colours::kNormal);
    plat::PrintText(std::string(static_cast<std::size_t>(span.width()), ' '));
    plat::MoveCursor(span.lastRow, span.firstColumn);
    plat::SetColour(colours::kMessage);
    plat::PrintText(words);
    return;
  }
}

// An error number without a message of its own, printed as a number at the
// cursor in the current colours, followed by a line end. Only a report whose
// line end on row 25 would scroll the whole screen up goes to a row of its
// own instead (row 21, blanked first). The words for the number follow it.
void ShowNumber(int number, Phase phase) {
  plat::ScreenModel& s = plat::Screen();
  if (s.CursorRow() == plat::ScreenModel::kRows) {
    plat::MoveCursor(cells::kMovedReportRow.firstRow, 1);
    plat::SetColour(colours::kNormal);
    plat::PrintText(std::string(plat::ScreenModel::kCols, ' '));
    plat::MoveCursor(cells::kMovedReportRow.firstRow, kReportColumn);
    plat::SetColour(colours::kMessage);
  }
  plat::PrintInteger(number);
  const int row = s.CursorRow();
  const int column = s.CursorColumn();
  if (cells::Additions()) {
    const int fg = s.Foreground();
    const int bg = s.Background();
    std::string words = rav::ErrorWords(number) + WaysOut(phase);
    if (!words.empty()) ShowWords(words, ReportScreen(phase));
    plat::SetColour(fg, bg);
    plat::MoveCursor(row, column);
  }
  plat::PrintText("", true);
}

// A message of 71 or 76 and what follows it. In the chooser the report is
// one-off: the main loop runs the chooser again at once, which lists the
// start directory (or the one it was in), and the chooser shows the message
// again under its list. Elsewhere the state's routine would fail the same
// way at once and for ever: the report then waits for a key and offers the
// ways out.
bool ShowOneOffMessage(Text text, Phase phase) {
  ShowMessage(21, 25, text);
  const bool inChooser = phase == Phase::Looping && ImporterState == state::kChooseFile;
  if (inChooser) {
    ShowAtNextChooserRun(text);
  } else if (cells::Additions()) {
    plat::PrintText(WaysOut(phase));
  }
  return !inChooser;
}

// The program-wide handler. A report of a number waits for a key, and so does
// a report of 71 or 76 outside the chooser, so that an error that recurs each
// time its state runs never spins; ESC at that key leaves through the normal
// way back, and F1 at a report of the import step goes back to the chooser.
// The data-file report (83) ends the run at once. An error of the start-up
// returns to the main program after the key, and an error on the way back to
// the main program ends the run.
Phase HandleError(int number, Phase phase, Pending& pending) {
  bool restore = true;
  bool wait = true;
  switch (number) {
    case plat::err::kDiskNotReady:
      wait = ShowOneOffMessage(Text::kDiskNotReady, phase);
      break;
    case plat::err::kPathNotFound:
      wait = ShowOneOffMessage(Text::kPathNotFound, phase);
      restore = EnteringDataDirectory == kEnteringDataDirectory;
      break;
    case plat::err::kIndexNotFound:
      ShowMessage(21, 5, Text::kBadDataFile);
      if (phase == Phase::Returning || phase == Phase::LeavingAfterError) return Phase::Ended;
      return Phase::LeavingAfterError;
    default:
      ShowNumber(number, phase);
      pending.closeAll = true;
      break;
  }
  const std::string key = wait ? plat::WaitKey() : std::string();

  if (phase == Phase::Returning || phase == Phase::LeavingAfterError) return Phase::Ended;
  if (phase == Phase::StartingUp) return Phase::LeavingAfterError;
  if (key == plat::key::kEsc) {
    // The way back makes the start directory current itself.
    ImporterState = state::kBackToMainProgram;
    return Phase::Looping;
  }
  if (key == plat::key::kF1 && ImporterState == state::kImportStep) {
    ImporterState = state::kChooseFile;
  }
  pending.enterStartDirectory = restore;
  return Phase::Looping;
}

}  // namespace

void ReplaceStateRoutine(int state, std::function<void()> routine) {
  replacedRoutines.at(static_cast<std::size_t>(state)) = std::move(routine);
}

void RunImporter() {
  AllocateProgramData();
  Phase phase = Phase::StartingUp;
  Pending pending;
  int blockedBy = 0;
  while (phase != Phase::Ended) {
    try {
      if (std::exchange(pending.closeAll, false)) plat::CloseAll();
      if (std::exchange(pending.enterStartDirectory, false)) EnterStartDirectory();
      switch (phase) {
        case Phase::StartingUp:
          StartUp();
          phase = Phase::Looping;
          break;
        case Phase::Looping:
          if (ImporterState == state::kBackToMainProgram) {
            phase = Phase::Returning;
          } else {
            RunState();
          }
          break;
        case Phase::Returning:
          ReturnToMainProgram();
        case Phase::LeavingAfterError:
          if (!StartDirectory.empty()) EnterStartDirectory();
          ChainToMainProgram();
        case Phase::Ended:
          break;
      }
    } catch (const plat::DosError& e) {
      phase = HandleError(e.number(), phase, pending);
      blockedBy = e.number();
    }
  }
  // Reported and acknowledged already; the program ends on it.
  plat::Raise(blockedBy, "the way back to the main program failed");
}

}  // namespace stmtimp
