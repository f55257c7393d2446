// Program-wide data of the importer, alive from start-up until it chains away.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace stmtimp {

inline constexpr int kDirectorySlots = 101;  // indexes 0 to 100; slot 0 unused
inline constexpr int kMarkSlots = 801;       // indexes 0 to 800; slot 0 unused
inline constexpr int kEntryWidth = 20;

using EntryText = std::array<char, kEntryWidth>;  // Shift-JIS, blank-padded; all zero = empty

// 1 opening screen, 2 file chooser, 3 import step, 5 return to the main program.
extern std::int16_t ImporterState;
extern std::string StartDirectory;
extern std::string BrowsePath;
extern std::int16_t SelectedEntry;
extern std::int16_t EnteringDataDirectory;

extern std::vector<EntryText> DirectoryList;      // 101 slots
extern std::vector<std::int16_t> DirectoryKinds;  // 101 slots; -1 download file
extern std::vector<std::int16_t> SelectionMarks;  // 801 slots; -1 marked
// The download file the marks belong to: its DOS path and content hash, as
// the import step read it last; empty before the first reading.
extern std::string MarkedFile;
// The marks of the other files read in this run, by the same key.
extern std::map<std::string, std::vector<std::int16_t>> MarksOfOtherFiles;

// Start-up step 1: the three arrays, every byte zero.
void AllocateProgramData();

}  // namespace stmtimp
