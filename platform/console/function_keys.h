// Terminals that keep F1 or F10 for themselves (a menu bar on F10, a help
// window on F1), known by what they put in the environment of the programs
// they run. There Ctrl-P gives F1 and Ctrl-N gives F10 (key_decoder), and
// the screens that use those keys say so in a cell they leave free.
#pragma once

#include <optional>
#include <string>

namespace plat {

struct FunctionKeyKeeper {
  std::string terminal;   // its name, as the user knows it
  bool f1 = false;        // keeps F1
  bool f10 = false;       // keeps F10
  std::string howToFree;  // where in its settings the keys are given back
};

// The terminal the program runs in, when it is one known to keep F1 or F10;
// none otherwise.
std::optional<FunctionKeyKeeper> TerminalKeepingFunctionKeys();

// The hint for a screen that uses F1 (usesF1) and F10 (usesF10), in
// Shift-JIS: which control key gives each of those the terminal keeps. Empty
// when it keeps none of them, and without a terminal (a key script). The
// screens show it in a free cell, and not in plain mode.
std::string FunctionKeyHint(bool usesF1, bool usesF10);

// Prints the hint at row, column, in colour 7 on 0; the cursor (position and
// visibility) and the colours are as before afterwards.
void ShowFunctionKeyHint(int row, int column, bool usesF1, bool usesF10);

}  // namespace plat
