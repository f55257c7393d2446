// Program-wide data of the importer, alive from start-up until it chains away.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace stmtimp {

inline constexpr int kDirectorySlots = 101;  // indexes 0 to 100; slot 0 unused
inline constexpr int kMarkSlots = 801;       // indexes 0 to 800; slot 0 unused
inline constexpr int kEntryWidth = 20;

using EntryText = std::array<char, kEntryWidth>;  // Shift-JIS, blank-padded; all zero = empty

// The values of ImporterState: the routine the state loop runs next.
namespace state {
inline constexpr std::int16_t kOpeningScreen = 1;
inline constexpr std::int16_t kChooseFile = 2;
inline constexpr std::int16_t kImportStep = 3;
inline constexpr std::int16_t kBackToMainProgram = 5;  // leaves the loop
}  // namespace state

// A DirectoryKinds value: the slot lists a download file (any other entry: kOtherEntry).
inline constexpr std::int16_t kDownloadFileEntry = -1;
inline constexpr std::int16_t kOtherEntry = 0;
// A SelectionMarks value: the statement line is marked for import, or not.
inline constexpr std::int16_t kMarked = -1;
inline constexpr std::int16_t kUnmarked = 0;

// One of the state values above.
extern std::int16_t ImporterState;
extern std::string StartDirectory;
extern std::string BrowsePath;
extern std::int16_t SelectedEntry;
// kEnteringDataDirectory while the start-up makes the data directory current,
// else kNotEntering. A path not found makes the start directory current again
// only while the data directory is being entered.
extern std::int16_t EnteringDataDirectory;
inline constexpr std::int16_t kEnteringDataDirectory = 1;
inline constexpr std::int16_t kNotEntering = 0;

extern std::vector<EntryText> DirectoryList;      // 101 slots
extern std::vector<std::int16_t> DirectoryKinds;  // 101 slots; kDownloadFileEntry or kOtherEntry
extern std::vector<std::int16_t> SelectionMarks;  // 801 slots; kMarked or kUnmarked
// The marks are the run's, not a file's: a file read next shows every mark
// left set. ReviewedFile names the download file the import step read last
// (its DOS path and content hash), so that the review can say when marks
// set on another file stand on the list; empty before the first reading.
extern std::string ReviewedFile;

// The first thing the importer does: the three arrays, every byte zero.
void AllocateProgramData();

}  // namespace stmtimp
