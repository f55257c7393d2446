// The importer's spine: start-up, the state loop and the program-wide error
// handler.
#pragma once

#include <functional>

namespace stmtimp {

// Runs the importer from its start to the chain back to the main program
// (plat::ChainTo never returns). Returns only when even the way back to the
// main program fails (RAV.EXE cannot be chained to): the report of that error
// has been shown and a key taken, and the process may end.
void RunImporter();

// Test seam: the routine the main loop runs for `state` (1, 2 or 3); an empty
// function puts the importer's own routine back.
void ReplaceStateRoutine(int state, std::function<void()> routine);

}  // namespace stmtimp
