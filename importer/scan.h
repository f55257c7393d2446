// The directory scan: the list of subdirectories, download files and drives
// from which the file chooser lets the user pick a download file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "importer/globals.h"

namespace stmtimp {

// The record DOS fills on every successful find (the disk transfer area).
inline constexpr std::size_t kFindBufferBytes = 44;
using FindBuffer = std::array<std::uint8_t, kFindBufferBytes>;
inline constexpr std::size_t kFindAttribute = 21;  // 1 byte
inline constexpr std::size_t kFindSize = 26;       // 32 bits, unsigned, little-endian
inline constexpr std::size_t kFindName = 30;       // 14 bytes, ended by a zero byte
inline constexpr std::size_t kFindNameBytes = 14;

// Attribute bits of a find record.
inline constexpr std::int16_t kAttrHidden = 0x02;
inline constexpr std::int16_t kAttrSystem = 0x04;
inline constexpr std::int16_t kAttrVolumeLabel = 0x08;
inline constexpr std::int16_t kAttrDirectory = 0x10;

// At most this many entries are listed (slots 1 to 100).
inline constexpr int kMaxEntries = kDirectorySlots - 1;

// kDriveAvailable, set before each drive letter is tried; kDriveUnavailable
// once the scan's error handling saw the attempt fail.
extern std::int16_t DriveAvailable;
inline constexpr std::int16_t kDriveAvailable = -1;
inline constexpr std::int16_t kDriveUnavailable = 0;

// Beside DirectoryList: true for the slots the last scan filled with a drive
// entry, so that a file or directory whose name begins with "-" is not taken
// for a drive.
extern std::array<bool, kDirectorySlots> DriveSlots;

// Beside DirectoryList: the host file each entry the last scan listed
// stands for (empty for "..", the drives and empty slots), so that the file
// opened is the file listed even when its short name has passed to another.
extern std::array<std::filesystem::path, kDirectorySlots> SlotHosts;

// True when the last scan found more entries than the list holds and left
// some of the directory's entries out (the drive entries always fit).
extern bool EntriesLeftOut;

// The error number that kept the last scan from listing the directory, 0
// when it was listed. The list then still holds ".." (outside a drive's root)
// and the drives, so that the user can leave.
extern int ListingFault;

// One entry of a directory walk. count 0 starts a walk with `pattern`; any
// other value continues the walk recorded in `buffer`. Returns the entry's
// name and raises count by 1, or returns "" with count and attribute 0 when no
// entry is left or the search failed.
std::string FindEntry(std::string_view pattern, std::int16_t& attribute, FindBuffer& buffer,
                      std::int16_t& count);

// Size field of a find record.
std::uint32_t FoundSize(const FindBuffer& buffer);

// Rebuilds DirectoryList, DirectoryKinds and DriveSlots from the current
// directory of the current drive and the drives A to X that can be made
// current. Clears the screen. The current drive and every drive's current
// directory are as they were. Handles its own errors: none leaves it.
void ScanDirectory();

}  // namespace stmtimp
