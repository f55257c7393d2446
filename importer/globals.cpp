#include "importer/globals.h"

namespace stmtimp {

std::int16_t ImporterState = 0;
std::string StartDirectory;
std::string BrowsePath;
std::int16_t SelectedEntry = 0;
std::int16_t EnteringDataDirectory = 0;

std::vector<EntryText> DirectoryList;
std::vector<std::int16_t> DirectoryKinds;
std::vector<std::int16_t> SelectionMarks;
std::string ReviewedFile;

void AllocateProgramData() {
  DirectoryList.assign(kDirectorySlots, EntryText{});
  DirectoryKinds.assign(kDirectorySlots, 0);
  SelectionMarks.assign(kMarkSlots, 0);
  ReviewedFile.clear();
}

}  // namespace stmtimp
