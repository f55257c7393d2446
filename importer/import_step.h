// The import step: read the chosen file, review it, write the marked lines.
#pragma once

#include <cstdint>

namespace stmtimp {

// Reads the chosen download file, lets the user review and mark its lines and
// writes the marked ones; sets ImporterState to state::kBackToMainProgram or,
// on F1, kChooseFile.
void RunImportStep(std::int16_t& selectedEntry);

}  // namespace stmtimp
