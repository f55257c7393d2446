#include "importer/import_step.h"

#include "importer/globals.h"

namespace stmtimp {

// Placeholder until the import step lands: back to the file chooser.
void RunImportStep(std::int16_t& /*selectedEntry*/) { ImporterState = 2; }

}  // namespace stmtimp
