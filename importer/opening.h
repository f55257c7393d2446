// State 1: the opening screen.
#pragma once

namespace stmtimp {

// Draws the opening screen and waits for F10 (ImporterState 2) or ESC (5).
void RunOpeningScreen();

}  // namespace stmtimp
