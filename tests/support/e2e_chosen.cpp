/*
 * Sets the importer's globals to a chosen file, allocating its arrays before slot 1 is written.
 */
#include "tests/support/e2e_chosen.h"

#include <string>

#include "importer/globals.h"

namespace testsupport {

void ChooseDownloadFile(std::string_view browsePath, std::string_view name) {
  stmtimp::AllocateProgramData();
  stmtimp::StartDirectory = std::string(browsePath);
  stmtimp::BrowsePath = std::string(browsePath);
  stmtimp::EntryText entry;
  // Blanks pad a short name; a longer one is cut.
  entry.fill(' ');
  name.substr(0, entry.size()).copy(entry.data(), entry.size());
  stmtimp::DirectoryList[1] = entry;
  stmtimp::SelectedEntry = 1;
  stmtimp::ImporterState = 3;
}

}  // namespace testsupport
