/*
 * Recognises, from environment variables alone, terminals that take F1 or F10 for themselves, and
 * turns that into a short hint on the screen. Drawing asks for the hint text, which in turn asks
 * for the terminal; an empty text ends the work before the screen is touched. Nothing is cached,
 * so each call reads the environment again.
 */
#include "platform/console/function_keys.h"

#include <cstdlib>
#include <string_view>

#include "platform/console/console.h"
#include "platform/text/sjis.h"
#include "platform/text/words.h"

namespace plat {

namespace {

// An unset variable and an empty one look alike to the callers. The view points into the
// environment's own storage, so it must not be kept across a change to the environment.
std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::optional<FunctionKeyKeeper> TerminalKeepingFunctionKeys() {
  // GNOME Terminal: F10 opens its menu, F1 its help.
  if (!Env("GNOME_TERMINAL_SERVICE").empty() || !Env("GNOME_TERMINAL_SCREEN").empty()) {
    return FunctionKeyKeeper{
        "GNOME Terminal", true, true,
        words::Tr(
            "Preferences > General: untick \"Enable the menu accelerator key (F10 by default)\"; "
            "Preferences > Shortcuts: disable the shortcut of Help > Contents (F1)")};
  }
  // Every terminal built on VTE says so in VTE_VERSION: Xfce Terminal,
  // LXTerminal, MATE Terminal, Tilix, Terminator ... F10 opens the menu bar,
  // F1 the help.
  if (!Env("VTE_VERSION").empty()) {
    // VTE_VERSION tells only the family, so COLORTERM picks the name; other values get the general
    // wording.
    const std::string_view colourTerm = Env("COLORTERM");
    const std::string name = colourTerm == "xfce4-terminal" ? "Xfce Terminal"
                             : colourTerm == "lxterminal"   ? "LXTerminal"
                                                            : words::Tr("a terminal built on VTE");
    return FunctionKeyKeeper{
        name, true, true,
        words::Tr(
            "Xfce Terminal: Edit > Preferences > Advanced: tick \"Disable menu shortcut key (F10 "
            "by default)\" and \"Disable help window shortcut key (F1 by default)\"; LXTerminal: "
            "Edit > Preferences > Advanced: tick \"Disable using F10 key for menu\", and on "
            "Shortcuts clear the F1 entry; GNOME Terminal: Preferences > General: untick "
            "\"Enable the menu accelerator key\"")};
  }
  return std::nullopt;
}

std::string FunctionKeyHint(bool usesF1, bool usesF10) {
  if (!Env("DOSPLAT_KEYS").empty()) return "";
  const auto keeper = TerminalKeepingFunctionKeys();
  if (!keeper) return "";
  // A key is named only when the screen uses it and the terminal keeps it, so the separator
  // appears only between two entries.
  const bool f10 = usesF10 && keeper->f10, f1 = usesF1 && keeper->f1;
  std::string hint;
  if (f10) hint += "Ctrl-N で f.10";
  if (f10 && f1) hint += "、";
  if (f1) hint += "Ctrl-P で f.1";
  return sjis::FromUtf8(hint);
}

void ShowFunctionKeyHint(int row, int column, bool usesF1, bool usesF10) {
  const std::string hint = FunctionKeyHint(usesF1, usesF10);
  if (hint.empty()) return;
  // This refers to the live model, so the cursor and colours are copied out before the calls below
  // change them.
  const ScreenModel& screen = Screen();
  const int cursorRow = screen.CursorRow(), cursorColumn = screen.CursorColumn();
  const bool cursorVisible = screen.CursorVisible();
  const int fg = screen.Foreground(), bg = screen.Background();
  SetColour(7, 0);
  MoveCursor(row, column);
  PrintText(hint);
  SetColour(fg, bg);
  MoveCursor(cursorRow, cursorColumn, cursorVisible ? 1 : 0);
}

}  // namespace plat
