#include "platform/terminal/host_terminal.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace plat::terminal {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool JapaneseMessages() {
  std::string locale = Env("LC_ALL");
  if (locale.empty()) locale = Env("LC_MESSAGES");
  if (locale.empty()) locale = Env("LANG");
  return locale.starts_with("ja");
}

bool DescriptionFound(const std::string& term) {
  if (term.empty()) return false;
  int failure = 0;
  TERMINAL* const saved = cur_term;
  const bool found = setupterm(term.c_str(), -1, &failure) == OK;
  if (found && cur_term != saved) del_curterm(cur_term);
  set_curterm(saved);
  return found;
}

std::optional<std::string> TerminalTypeProblem(const std::string& term, bool japanese) {
  if (term.empty()) return MissingDescriptionMessage(term, false, japanese);
  int failure = 0;
  TERMINAL* const saved = cur_term;
  const bool found = setupterm(term.c_str(), -1, &failure) == OK;
  bool moves = false;
  if (found) {
    const char* cup = tigetstr("cup");
    moves = cup != nullptr &&
            cup != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
    if (cur_term != saved) del_curterm(cur_term);
  }
  set_curterm(saved);
  if (found && moves) return std::nullopt;
  return MissingDescriptionMessage(term, found, japanese);
}

std::string WorkingTerm() {
  for (const char* term : {"xterm-256color", "xterm", "vt220", "vt100"}) {
    if (DescriptionFound(term)) return term;
  }
  return "";
}

std::string MissingDescriptionMessage(const std::string& term, bool found, bool japanese) {
  const std::string working = WorkingTerm();
  const std::string package = kDescriptionPackage;
  const std::string install = "sudo apt install " + package;
  if (japanese) {
    std::string s =
        term.empty() ? std::string("端末の種類（TERM）が設定されていません。")
        : found      ? "端末の種類 TERM=" + term + " ではカーソルを動かせないため、全画面を使えません。"
                     : "端末の種類 TERM=" + term + " の説明（terminfo）がこのシステムに見つかりません。";
    if (!found && !term.empty())
      s += "パッケージ " + package + " を入れてください（" + install + "）。";
    if (!working.empty()) s += "または TERM=" + working + " として起動してください。";
    return s;
  }
  std::string s =
      term.empty() ? std::string("The terminal type (TERM) is not set. ")
      : found      ? "The terminal type TERM=" + term +
                    " cannot move the cursor, so the full screen cannot be used. "
              : "The terminal type TERM=" + term + " has no terminfo description on this system. ";
  if (!found && !term.empty()) s += "Install the package " + package + " (" + install + ")";
  if (!working.empty()) {
    s += (!found && !term.empty()) ? ", or start" : "Start";
    s += " with TERM=" + working;
  }
  s += ".";
  return s;
}

std::string TooSmallMessage(int width, int height, bool japanese) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  if (japanese) {
    return "画面には 80桁 25行が必要ですが、この端末は " + w + "桁 " + h +
           "行です。\r\n"
           "ウィンドウを広げてください。広がると続きます。\r\n"
           "（xterm なら xterm -geometry 80x25 で開くか、\r\n"
           "  XTerm*allowWindowOps: true の設定で自動的に広がります。）\r\n"
           "広がるまでに押されたキーは受け付けません。";
  }
  return "The screen needs 80 columns, 25 rows.\r\nThis terminal has " + w + " columns, " + h +
         " rows.\r\n"
         "Please enlarge its window to go on, or open it at that size\r\n"
         "(xterm -geometry 80x25; xterm resizes itself with XTerm*allowWindowOps: true).\r\n"
         "Keys pressed until then are not taken.";
}

}  // namespace plat::terminal
