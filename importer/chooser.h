// The file chooser: the user picks the download file to import.
#pragma once

#include <cstdint>

#include "importer/texts.h"

namespace stmtimp {

// Lets the user walk directories and drives and take a download file; sets
// ImporterState to state::kImportStep (file taken), kOpeningScreen (F1) or
// kBackToMainProgram (ESC).
void ChooseFile(std::int16_t& selectedEntry);

// Draws the whole chooser screen over what is there (clears nothing): the
// frame, BrowsePath, and the list window showing slots windowTop + 1 to
// windowTop + 16 with slot selectedEntry highlighted.
void DrawChooserScreen(std::int16_t selectedEntry, std::int16_t windowTop);

// The program-wide handler's report (71, 76) after which the main loop runs
// the chooser again: shown again under the chooser's first list, since the
// scan clears the screen it stood on.
void ShowAtNextChooserRun(Text report);

}  // namespace stmtimp
