// Inside the drive and file services: the process's DOS state, the 8.3 view
// of host directories, and path resolution. Not for the programs.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace plat::detail {

namespace fs = std::filesystem;

struct DriveInfo {
  fs::path host;                 // the host directory the letter stands for
  std::vector<std::string> dir;  // current directory: DOS names from the root down
  bool readOnly = false;         // every write refused with 70, whatever the host allows
};

struct DosState {
  std::map<char, DriveInfo> drives;
  char current = 0;  // 0 when no drive is mapped
  // The DOS environment, in the order the entries were made.
  std::vector<std::pair<std::string, std::string>> environment;
  // The COMMON block, and the error it is refused with when the chained state
  // did not decode.
  std::string common;
  std::optional<DosError> badState;
  // Named extra slots that came in with the chained state.
  std::map<std::string, std::string> incomingSlots;
};

// The state, set up at first use from DOSPLAT_DRIVES, DOSPLAT_STATE and
// DOSPLAT_START (platform/README.md).
DosState& State();

// The start of an operation, for the host seam (a test's Env may fail it).
void CheckFault(FaultPoint point);

// The host directories of the drives, for the host's calls to keep paths
// beneath (none before the state is first used).
struct DriveRoot {
  fs::path host;
  bool readOnly = false;
};
const std::vector<DriveRoot>& DriveRoots();
// Called whenever the drive map changes.
void DrivesChanged();

// ---- 8.3 names (alias.cpp), directory reading (dir_read.cpp) and the kept
// readings (dir_cache.h)

inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// An 8.3 name in Shift-JIS as DOS shows it: at most 12 bytes, kept in place
// with its length (zero bytes fill the rest; a DOS name holds none).
class ShortName {
 public:
  ShortName() = default;
  template <class Text>
  requires std::is_convertible_v<const Text&, std::string_view> ShortName(
      const Text& text) {  // NOLINT: a name converts as it is
    const std::string_view s = text;
    size_ = static_cast<std::uint8_t>(std::min(s.size(), bytes_.size()));
    std::memcpy(bytes_.data(), s.data(), size_);
  }
  std::string_view view() const { return {bytes_.data(), size_}; }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }
  friend bool operator==(const ShortName& a, std::string_view b) { return a.view() == b; }
  // The zero bytes after a name order it before every longer one.
  // Byte by byte as memcmp orders them: the first 8 bytes, then the last 4,
  // each read as one big-endian number.
  friend bool operator<(const ShortName& a, const ShortName& b) {
    const std::uint64_t headA = a.Head(), headB = b.Head();
    if (headA != headB) return headA < headB;
    return a.Tail() < b.Tail();
  }

 private:
  std::uint64_t Head() const {
    std::uint64_t v;
    std::memcpy(&v, bytes_.data(), 8);
    return __builtin_bswap64(v);
  }
  std::uint32_t Tail() const {
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + 8, 4);
    return __builtin_bswap32(v);
  }
  static_assert(std::endian::native == std::endian::little);
  std::array<char, 12> bytes_{};
  std::uint8_t size_ = 0;
};

// One entry of a listing, kept small (16 bytes): a listing holds one for
// every entry of a directory, and its names once, apart from the entries
// (Listing::Host and Listing::Dos give them).
struct DirEntry {
  // The time of last change. Kept in 32 bits, from 1979-12-30 (UTC) on: a
  // time before or long after the years a DOS time holds (1980 to 2107, in
  // any zone) shows as the nearest of them all the same.
  std::time_t mtime() const { return kTimeBase + static_cast<std::time_t>(time_); }
  void SetTime(std::time_t t) {
    time_ = static_cast<std::uint32_t>(
        std::clamp<std::time_t>(t - kTimeBase, 0, std::numeric_limits<std::uint32_t>::max()));
  }

  std::uint32_t index = 0;  // of its names in the listing: in the order the host lists them
  std::uint32_t size = 0;   // as DOS shows it: at most 4294967295

 private:
  static constexpr std::time_t kTimeBase = 315360000;
  std::uint32_t time_ = 0;

 public:
  bool isDir = false;
  std::uint8_t attr = 0;
};
static_assert(sizeof(DirEntry) <= 16);

// The entries of one reading of a directory, sorted by DOS name, with their
// host names kept together in blocks (a name never moves once stored) and
// their DOS names beside them, both in the order the host lists them.
class Listing {
 public:
  std::string_view Host(const DirEntry& e) const { return Name(kept[e.index]); }
  const ShortName& Dos(const DirEntry& e) const { return (*dos)[e.index]; }

  std::vector<DirEntry> entries;
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }
  std::size_t size() const { return entries.size(); }

  // Stores a host name (at most 255 bytes); the number it gives finds it again.
  std::uint32_t Keep(std::string_view hostName);
  std::string_view Name(std::uint32_t at) const {
    const char* p = Place(at);
    return {p + 1, static_cast<unsigned char>(*p)};
  }
  // Where the name is held (its length, then its bytes), read or not.
  const char* Place(std::uint32_t at) const { return blocks_[at >> 16].get() + (at & 0xFFFF); }
  // The names of the entries (DirEntry::index numbers them): where each host
  // name is kept, and the DOS names (shared with the cache of names).
  std::vector<std::uint32_t> kept;
  std::shared_ptr<const std::vector<ShortName>> dos;

 private:
  // Each name with its length in the byte before it; a block holds at most
  // 64 KiB (a name's place is its block and 16 bits of offset).
  static constexpr std::size_t kFirstBlockBytes = 2 * 1024;
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t lastBytes_ = 0;
  std::size_t usedInLast_ = 0;
};

// The DOS names of the host names kept in a listing, in the order given
// (alias.cpp).
std::vector<ShortName> AssignShortNames(const Listing& listing,
                                        const std::vector<std::uint32_t>& kept);

// Upper-cases the single-byte letters of a Shift-JIS text (trail bytes of
// double-byte characters are left alone).
std::string UpperSjis(std::string_view s);
// True when a Shift-JIS name has the 8.3 form (checked on bytes).
bool Fits83(std::string_view sjisName);
// The host name in Shift-JIS: UTF-8 converted, other bytes taken as they are.
std::string HostNameToSjis(std::string_view hostName);

// DOS names for a set of host names of one directory (the result is parallel
// to the input): fitting names upper-cased, every other one an alias.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& hostNames);
std::vector<std::string> AssignDosNames(const std::vector<std::string_view>& hostNames);

// The entries of a host directory as DOS sees them (no "." or ".."), sorted
// by DOS name. Symlinks that lead outside every mapped directory, and entries
// that are neither regular files nor directories, are left out. With
// `withDetails`, size and time are filled in. A directory that cannot be read
// raises 70 (permission) or 72 (any other host error). A reading without
// details is served from the last reading of the directory while the
// directory has not changed since (dir_cache.h says how that is known).
std::shared_ptr<const Listing> ListDirectory(const fs::path& hostDir, bool withDetails);

// Forgets the DOS names and the listings kept of the directories read last.
void ForgetDirectoryNames();

// ---- find (find.cpp)

// No find record, walks or volume labels.
void ResetFind();

// ---- paths (drives.cpp)

struct Resolved {
  char drive = 0;
  std::vector<std::string> dos;  // DOS names from the root down
  fs::path host;                 // host path (of the last component as a DOS name when absent)
  bool exists = false;
  bool isDir = false;
  // Absent, yet a host entry that DOS does not see (a link leading out) has the name.
  bool unusable = false;
};

// Splits a Shift-JIS text at backslashes and slashes that are characters of
// their own (not trail bytes).
std::vector<std::string> SplitDosPath(std::string_view s);

// Resolves a DOS path. Every component but the last must be an existing
// directory (76). The last may be absent when `lastMayBeAbsent` (else 76).
// Names that are not 8.3 raise 64.
Resolved Resolve(std::string_view dosPath, bool lastMayBeAbsent);

// The drive letter named by a path ("" or no colon: the current drive); raises
// 68 when it is not mapped and 71 when its host directory cannot be read.
char ReadyDrive(std::string_view dosPath);

// ---- text files (textfile.cpp)
// ---- chaining (chain.cpp)

// The chained state of this process, for DOSPLAT_STATE.
std::string EncodeChainState(const DosState& state,
                             const std::map<std::string, std::string>& slots);
// Applies a chained state (from DOSPLAT_STATE); raises 90 when it does not
// decode, and then nothing of it has been applied.
void ApplyChainState(std::string_view encoded, DosState& state);

}  // namespace plat::detail
