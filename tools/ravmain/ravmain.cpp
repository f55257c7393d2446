/*
 * Runs the main menu that starts the importer and the start-up check and opens the screens on the
 * cash book. RunRavMain fills the hand-over block from the settings when the program came from the
 * shell; otherwise it uses the block as it stands. Each pass of its loop draws the menu, waits for
 * a key, and either calls a screen, which returns here, or chains to another program through
 * ChainAway, which comes back only on failure. That failure travels as a note and an error number
 * to the next drawing of the menu.
 */
#include "tools/ravmain/ravmain.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>
#include <utility>

#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/dos/textfile.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "platform/text/sjis.h"
#include "platform/text/utf8.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/import_log.h"
#include "tools/ravmain/completion.h"
#include "tools/ravmain/history.h"
#include "tools/ravmain/screen_parts.h"
#include "tools/ravmain/texts.h"

namespace ravmain {
namespace {

constexpr int kChannel = 1;
constexpr std::string_view kImporter = "STMTIMP.EXE";
constexpr std::string_view kStartCheck = "STARTCHK.EXE";

// The bytes go through unsigned char because tolower is undefined for negative values, which bytes
// from 0x80 up would give where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The whole of a host file below a drive, read beneath it (a link swapped
// out of the drives, or a FIFO in its place, reads as no file); "" when it
// cannot be read, as when it is absent.
std::string ReadHostFile(const std::filesystem::path& file) {
  std::string text;
  // A failed read may have left part of the file in text, so it is emptied; half a settings file
  // is never parsed.
  if (plat::host::ReadWholeFile(file, text) != 0) text.clear();
  return text;
}

void ShowLatestRows() {
  const rav::HandOverBlock& block = rav::HandOver();
  DataFileScreen(Text::kLatestRowsTitle, Text::kLatestRowsData);
  try {
    const std::vector<rav::CashBookRow> rows = LatestEconomicRows(block.DataDirectory, 10);
    plat::MoveCursor(5, 1);
    plat::PrintText(Padded("NO", 6, true) + "  " + TextOf(Text::kMonthDay) + "  " +
                    Padded(TextOf(Text::kDescription), 18, false) + " " +
                    Padded(TextOf(Text::kReceipt), 11, true) + " " +
                    Padded(TextOf(Text::kPayment), 11, true) + "  " + TextOf(Text::kRemark));
    int line = 6;
    for (const rav::CashBookRow& row : rows) {
      plat::MoveCursor(line++, 1);
      plat::PrintText(Number(row.NO, 6) + "  " + Number(row.TUK, 2) + "/" + Number(row.HIN, 2) +
                      "  " + std::string(View(row.TEK)) + " " +
                      plat::ScreenModel::FormatPicture("###,###,###", row.NYU) + " " +
                      plat::ScreenModel::FormatPicture("###,###,###", row.SYU) + "  " +
                      std::string(View(row.BIK)));
    }
    if (rows.empty()) At(6, 3, TextOf(Text::kNoRowsYet));
  } catch (const plat::DosError& e) {
    // An error leaves the title in place and puts the note on the same screen, then waits for a
    // key like the normal case.
    ShowNote(TextOf(Text::kCannotReadDataFile), e.number());
  }
  KeyBar(TextOf(Text::kBackToMenu));
  plat::WaitKey();
}

void DrawMenu(bool fromShell, bool startCheckPresent, const std::string& note, int noteNumber) {
  const rav::HandOverBlock& block = rav::HandOver();
  Title(TextOf(Text::kMenuTitle));
  At(3, 3, TextOf(Text::kDataLabel));
  if (block.DataDirectory.empty()) {
    plat::PrintText(TextOf(Text::kNoDataDirectory));
  } else {
    plat::PrintText(block.DataDirectory);
  }
  At(4, 3, TextOf(Text::kFiscalYearLabel));
  plat::PrintText(View(block.FiscalEra));
  plat::PrintInteger(block.FiscalYear);
  plat::PrintText(TextOf(Text::kYearSuffix));
  At(5, 3, TextOf(Text::kOwnerLabel));
  plat::PrintText(View(block.OwnerName));
  if (fromShell) {
    At(7, 3, TextOf(Text::kStartedFromShell));
  } else {
    At(7, 3, TextOf(Text::kReturnCodeLabel));
    plat::PrintInteger(block.ReturnCode);
    // Back from the importer: what the book got from it.
    if (block.ReturnCode == 2) {
      // Reads the book on channel 1, so no table may be open there while the menu is drawn. After
      // a failed chain ReturnCode is 0 and this line stays away.
      if (const std::optional<std::string> latest = LatestImportSummary(block.DataDirectory)) {
        At(8, 3, *latest);
      }
    }
  }
  At(10, 5, TextOf(Text::kImportChoice));
  if (startCheckPresent) At(12, 5, TextOf(Text::kStartCheckChoice));
  At(14, 5, TextOf(Text::kLatestRowsChoice));
  At(16, 5, TextOf(Text::kUndoChoice));
  At(18, 5, TextOf(Text::kCompleteChoice));
  At(20, 5, TextOf(Text::kQuitChoice));
  if (!note.empty()) ShowNote(note, noteNumber);
  KeyBar(startCheckPresent ? TextOf(Text::kMenuKeys) : TextOf(Text::kMenuKeysWithoutStartCheck));
  plat::MoveCursor(std::nullopt, std::nullopt, 0);
}

// Chains to the program; what to tell the user when that fails.
std::pair<std::string, int> ChainAway(rav::HandOverBlock& block, std::string_view program) {
  // The called program's answer is what the menu shows when it comes back.
  block.ReturnCode = 0;
  try {
    // Success does not come back from here; the function returns to its caller only through the
    // handler below.
    plat::ChainTo(program);
  } catch (const plat::DosError& e) {
    return {TextOf(Text::kCannotStartProgram), e.number()};
  }
}

}  // namespace

// Reads lines of the form key=value. Blank lines, lines starting with ; or #, and lines without =
// are skipped, unknown keys are ignored, and the last of repeated keys wins. Missing keys keep the
// defaults of Settings.
Settings ParseSettings(std::string_view fileBytes) {
  // The encoding is judged once for the whole file: valid UTF-8, which includes plain ASCII, has
  // its values converted to Shift JIS, and anything else is taken byte for byte.
  const bool utf8 = utf8::IsValid(fileBytes);
  Settings settings;
  std::size_t start = 0;
  // The last line needs no newline: end becomes the file size and start one more, which ends the
  // loop. An empty file makes one pass over an empty line.
  while (start <= fileBytes.size()) {
    std::size_t end = fileBytes.find('\n', start);
    if (end == std::string_view::npos) end = fileBytes.size();
    const std::string_view line = Trim(fileBytes.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string_view raw = Trim(line.substr(eq + 1));
    const std::string value = utf8 ? sjis::FromUtf8(raw) : std::string(raw);
    if (key == "era") {
      settings.era = value;
    } else if (key == "owner") {
      settings.owner = value;
    } else if (key == "year") {
      int year = 0;
      // Reads leading digits only: "2026" gives 2026 and "2026x" does too, while text that does
      // not start with a number leaves year at 0.
      std::from_chars(value.data(), value.data() + value.size(), year);
      settings.year = static_cast<std::int16_t>(year);
    }
  }
  return settings;
}

bool StartedFromShell() { return plat::CommonBlock().empty(); }

void FillFromShell(rav::HandOverBlock& block) {
  // Read first, so an error here leaves the other fields of the block untouched and reaches
  // RunRavMain.
  block.DataDirectory = ravtools::ReadDataDirectory(kChannel);
  const std::filesystem::path ini = plat::HostPath(kSettingsFile);
  Settings settings;
  // An absent or unreadable file comes as "" and gives the default settings, so it does not stop
  // the menu.
  settings = ParseSettings(ReadHostFile(ini));
  block.FiscalEra = FixedField<4>(settings.era);
  block.FiscalYear = settings.year;
  block.OwnerName = FixedField<16>(settings.owner);
}

// Walks back from the last row and keeps those of the economic book until count is reached or the
// rows run out, then turns them round. With count 2 and the rows E1, X, E2, E3, where X is of
// another book, it collects E3, E2 and returns E2, E3.
std::vector<rav::CashBookRow> LatestEconomicRows(const std::string& dataDirectory, int count) {
  std::vector<rav::CashBookRow> rows;
  rav::OpenCashBook(dataDirectory + std::string(rav::kDataFileName), kChannel);
  try {
    plat::isam::SelectIndex(kChannel, rav::kNoIndex);
    plat::isam::MoveToLast(kChannel);
    // Both ends are tested before each read, so an empty table gives an empty result and a short
    // one gives what it has.
    while (static_cast<int>(rows.size()) < count && !plat::isam::IsAtEnd(kChannel) &&
           !plat::isam::IsBeforeFirst(kChannel)) {
      rav::CashBookRecord record{};
      plat::isam::RetrieveRow(kChannel, record);
      const rav::CashBookRow row = rav::FromRecord(record);
      if (View(row.GAM) == rav::EconomicBook()) rows.push_back(row);
      plat::isam::MoveToPrevious(kChannel);
    }
  } catch (const plat::DosError&) {
    // The channel is freed before the error goes on, since the other screens open the book under
    // the same number.
    plat::isam::CloseTable(kChannel);
    throw;
  }
  plat::isam::CloseTable(kChannel);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

void RunRavMain() {
  const bool fromShell = StartedFromShell();
  rav::HandOverBlock& block = rav::HandOver();
  std::string note;
  int noteNumber = 0;
  if (fromShell) {
    try {
      FillFromShell(block);
    } catch (const plat::DosError& e) {
      note = TextOf(Text::kCannotReadSettings);
      noteNumber = e.number();
    }
    // The start-up check runs ahead of the menu; it comes back by chaining.
    if (noteNumber == 0 && plat::FindFile(kStartCheck) == kStartCheck) {
      std::tie(note, noteNumber) = ChainAway(block, kStartCheck);
    }
  }
  for (;;) {
    const bool startCheckPresent = plat::FindFile(kStartCheck) == kStartCheck;
    DrawMenu(fromShell, startCheckPresent, note, noteNumber);
    // A note is shown for one drawing only; it is cleared before the key is handled, because that
    // key may set a new one.
    note.clear();
    noteNumber = 0;
    const std::string key = plat::WaitKey();
    std::string_view program;
    if (key == "1") {
      // Keys only choose the program here, and the chain below is made in one place. Keys with no
      // meaning leave it empty and the menu is drawn again.
      program = kImporter;
    } else if (key == "2" && startCheckPresent) {
      // Key 2 counts only if the program was found on this pass, which matches the choices and the
      // key bar just drawn.
      program = kStartCheck;
    } else if (key == "3") {
      ShowLatestRows();
    } else if (key == "4") {
      ShowImportHistory();
    } else if (key == "5") {
      CompleteAccounts();
    } else if (key == plat::key::kEsc || key == "q" || key == "Q") {
      // Restores the normal colour before clearing, so the screen is left without the menu's
      // colours.
      plat::SetColour(kNormal);
      plat::ClearScreen();
      return;
    }
    if (!program.empty()) std::tie(note, noteNumber) = ChainAway(block, program);
  }
}

}  // namespace ravmain
