// The importer's spine: start-up, the state loop and the program-wide error
// handler.
#pragma once

#include <functional>

namespace stmtimp {

// Runs the importer from its start to the chain back to the main program
// (plat::ChainTo never returns). When even the way back to the main program
// fails (RAV.EXE cannot be chained to, the start directory cannot be made
// current), the error is reported on the screen, a key taken, and then raised
// again, so that the program ends on it.
[[noreturn]] void RunImporter();

// Test seam: the routine the main loop runs for `state` (state::kOpeningScreen,
// kChooseFile or kImportStep); an empty function puts the importer's own
// routine back.
void ReplaceStateRoutine(int state, std::function<void()> routine);

}  // namespace stmtimp
