// The opening screen: what the import does, and the cash book's last economic entry.
#pragma once

namespace stmtimp {

// Draws the opening screen and waits for F10 (ImporterState becomes
// state::kChooseFile) or ESC (state::kBackToMainProgram).
void RunOpeningScreen();

}  // namespace stmtimp
