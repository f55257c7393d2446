/*
 * Checks whether terminfo can serve a terminal type, and words the messages for when it cannot or
 * when the window is too small. TerminalTypeProblem returns nothing for a usable type; otherwise
 * its finding goes to MissingDescriptionMessage, which probes a fixed list of types for one to
 * suggest. The probes share ncurses' global cur_term, so each puts back the pointer it found.
 */
#include "platform/terminal/host_terminal.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/text/words.h"

namespace plat::terminal {

bool DescriptionFound(const std::string& term) {
  if (term.empty()) return false;
  // Given somewhere to put the error code, setupterm returns on failure; with a null pointer it
  // would end the process.
  int failure = 0;
  TERMINAL* const saved = cur_term;
  const bool found = setupterm(term.c_str(), -1, &failure) == OK;
  // Only an entry loaded by this probe is freed, never the saved one.
  if (found && cur_term != saved) del_curterm(cur_term);
  set_curterm(saved);
  return found;
}

std::optional<std::string> TerminalTypeProblem(const std::string& term) {
  if (term.empty()) return MissingDescriptionMessage(term, false);
  int failure = 0;
  TERMINAL* const saved = cur_term;
  const bool found = setupterm(term.c_str(), -1, &failure) == OK;
  bool moves = false;
  if (found) {
    // tigetstr reads cur_term, so it must run before the entry is freed. Null means the capability
    // is absent, -1 that the name is no string capability.
    const char* cup = tigetstr("cup");
    moves = cup != nullptr &&
            cup != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
    if (cur_term != saved) del_curterm(cur_term);
  }
  set_curterm(saved);
  if (found && moves) return std::nullopt;
  return MissingDescriptionMessage(term, found);
}

std::string WorkingTerm() {
  // The first type found wins, so the order is the preference.
  for (const char* term : {"xterm-256color", "xterm", "vt220", "vt100"}) {
    if (DescriptionFound(term)) return term;
  }
  return "";
}

std::string MissingDescriptionMessage(const std::string& term, bool found) {
  const std::string working = WorkingTerm();
  const std::string package = kDescriptionPackage;
  const std::string install = "sudo apt install " + package;
  std::string s = term.empty() ? words::Tr("The terminal type (TERM) is not set.")
                  : found      ? words::Say(
                                     "The terminal type TERM=%s cannot move the cursor, so "
                                          "the full screen cannot be used.",
                                     {term})
                          : words::Say(
                                "The terminal type TERM=%s has no terminfo description "
                                "on this system.",
                                {term});
  // An unset TERM, or a type found without cursor movement, gets no package advice, only a type to
  // start with.
  const bool missing = !found && !term.empty();
  if (missing && !working.empty()) {
    s += words::Say(" Install the package %1$s (%2$s), or start with TERM=%3$s.",
                    {package, install, working});
  } else if (missing) {
    s += words::Say(" Install the package %1$s (%2$s).", {package, install});
  } else if (!working.empty()) {
    s += words::Say(" Start with TERM=%s.", {working});
  }
  return s;
}

std::string TooSmallMessage(int width, int height) {
  const std::string text = words::Say(
      "The screen needs 80 columns, 25 rows.\nThis terminal has %1$s columns, %2$s rows.\n"
      "Please enlarge its window to go on, or open it at that size\n"
      "(xterm -geometry 80x25; xterm resizes itself with XTerm*allowWindowOps: true).\n"
      "Keys pressed until then are not taken.",
      {std::to_string(width), std::to_string(height)});
  // The terminal is in raw mode: each line end returns the carriage too.
  std::string out;
  for (const char c : text) {
    // The newline itself is still copied below: "a\nb" becomes "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace plat::terminal
