// State 3: the import step (read, review, write).
#pragma once

#include <cstdint>

namespace stmtimp {

// Reads the chosen download file, lets the user review and mark its lines and
// writes the marked ones; sets ImporterState to 5 or, on F1, 2.
void RunImportStep(std::int16_t& selectedEntry);

}  // namespace stmtimp
