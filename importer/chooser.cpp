#include "importer/chooser.h"

#include "importer/globals.h"

namespace stmtimp {

// Placeholder until the chooser lands: back to the opening screen.
void ChooseFile(std::int16_t& selectedEntry) {
  selectedEntry = 1;
  ImporterState = 1;
}

}  // namespace stmtimp
