// State 2: the file chooser.
#pragma once

#include <cstdint>

namespace stmtimp {

// Lets the user walk directories and drives and take a download file; sets
// ImporterState to 3 (file taken), 1 (F1) or 5 (ESC).
void ChooseFile(std::int16_t& selectedEntry);

}  // namespace stmtimp
