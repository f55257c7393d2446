// Drives, directories and files as a DOS program sees them, on a Linux file
// system. Paths are DOS paths in Shift-JIS: drive letter and colon, backslashes,
// 8.3 names. The drive map (platform/README.md) says which letters exist and
// which host directory each one stands for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace plat {

// "C:\FARM" for the current directory of the drive named by the first letter
// of `drive`, or of the current drive when `drive` is empty.
std::string CurrentDirectory(std::string_view drive = {});
// Makes the drive named by the first letter current (68 unmapped, 71 not ready).
void ChangeDrive(std::string_view drive);
// Makes the path the current directory of its drive (76 when it does not exist).
// A path with a drive letter changes that drive's directory, not the current drive.
void ChangeDirectory(std::string_view path);
// The name (as given) when a file of that name is present, else "".
std::string FindFile(std::string_view name);
// Deletes the file (53 when absent).
void DeleteFile(std::string_view name);
// "NAME=value" into the programs' DOS environment (carried on by chaining);
// the host process's own environment is left alone.
void SetEnvironment(std::string_view entry);
// Value of NAME in the DOS environment, "" when unset.
std::string Environment(std::string_view name);

// Host path of a DOS path (relative paths against the current drive and
// directory). Every component but the last must exist; the last may be absent.
// Raises 68/71 for the drive, 76 for a missing directory.
std::filesystem::path HostPath(std::string_view dosPath);
// HostPath of a file to be written (made, changed or removed): also 70 when
// its drive is mapped read-only.
std::filesystem::path HostPathForWriting(std::string_view dosPath);

// Interrupt 21h. Functions used: 1Ah (DS:DX = find record of 44 bytes),
// 4Eh (DS:DX = zero-terminated pattern, CX = attribute mask),
// 4Fh (continue the walk of the current find record).
// Failure sets the carry flag and puts the DOS error code into AX.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t flags = 0;
  void* dsdx = nullptr;  // the segment:offset pair DS:DX, as a pointer
};
inline constexpr std::uint16_t kCarryFlag = 0x0001;
void DosCall(int interruptNumber, Registers& regs);

// The host file that the entry of the last successful find (4Eh or 4Fh)
// stands for; empty for ".", ".." and a volume label. A short name can come
// to stand for another host file when the directory changes, so a program
// that lists names and opens one later can check that it still does.
std::filesystem::path FoundHostPath();

// The drive map. Read from the setting DOSPLAT_DRIVES at first use; tests and
// the launcher may set it directly. Setting it makes the lowest letter current
// with every drive at its root. The drives of `readOnly` refuse every write
// with 70 (deleting, making or changing a file), whatever the host allows.
void SetDriveMap(const std::map<char, std::filesystem::path>& drives,
                 const std::set<char>& readOnly = {});
std::map<char, std::filesystem::path> DriveMap();
std::set<char> ReadOnlyDrives();

// The operations at whose start a test may inject a failure
// (platform/testing/faults.h).
enum class FaultPoint {
  ChangeDrive,
  ChangeDirectory,
  FindFirst,
  FindNext,
  OpenInput,
  ReadItem,
  DeleteFile
};

// Test seam: a volume label for the root of a drive ("" removes it). Find
// first returns it, attribute 08h, when the mask holds 08h and the pattern
// names the drive's root; a mask of exactly 08h finds the label alone.
void SetVolumeLabel(char drive, const std::string& label);

// Test seam: the DOS state as at the start of the process. Drives, current
// directories, the environment and the chained state are read again from the
// settings at next use; find walks, the find record, volume labels and the
// remembered names of directories are gone.
void ResetDosForTests();

}  // namespace plat
