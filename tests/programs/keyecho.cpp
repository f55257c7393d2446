// A small console program for the terminal tests: shows Shift-JIS text, a box
// and a key bar, then echoes the codes of every key until "q". "s" shuts the
// console down as chaining does and reads one line in cooked mode; the next
// key read then brings the screen back and shows the line. "c" chains to
// KEYECHO.EXE in the current directory.
#include <iostream>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/chain.h"
#include "platform/program/run.h"
#include "platform/text/sjis.h"

namespace {

std::string Codes(const std::string& key) {
  std::string out;
  for (unsigned char ch : key) out += (out.empty() ? "" : " ") + std::to_string(ch);
  return out;
}

}  // namespace

int main() {
  return plat::RunMain([] {
    using sjis::FromUtf8;
    plat::SelectDisplayMode(88);
    plat::SetColour(7, 0);
    plat::ClearScreen();
    plat::MoveCursor(1, 1, 0);
    plat::SetColour(0, 6);
    plat::PrintText(FromUtf8("漢字ﾃｽﾄ㈱①"));
    plat::SetColour(7, 0);
    plat::MoveCursor(1, 30);
    plat::PrintText("@30");
    plat::DrawBox(0, 32, 319, 79);  // rows 3 to 5, columns 1 to 40
    plat::MoveCursor(4, 3);
    plat::PrintText(FromUtf8("キーを押してください (q: 終了)"));
    plat::MoveCursor(25, 1);
    plat::SetColour(0, 3);
    plat::PrintText(FromUtf8("＜終了=q＞") + std::string(67, ' '));
    plat::SetColour(7, 0);
    for (int n = 1;; ++n) {
      std::string key;
      while (key.empty()) key = plat::PollKey();
      plat::MoveCursor(7 + (n - 1) % 15, 1);
      plat::PrintText("key " + std::to_string(n) + ": " + Codes(key) + "      ");
      if (key == "q") break;
      if (key == "c") plat::ChainTo("KEYECHO.EXE");
      if (key == "s") {
        plat::ConsoleShutdown();
        std::string line;
        std::getline(std::cin, line);
        plat::MoveCursor(6, 1);
        plat::PrintText("line: " + line);
      }
    }
  });
}
