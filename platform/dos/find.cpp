// Interrupt 21h: the directory search of functions 1Ah, 4Eh and 4Fh.
//
// Find first takes a snapshot of the matching entries and keeps it under a
// walk number; the search state bytes of the find record hold that number
// and the position, so that find next costs one step. Finished walks are
// released, and only the latest kMaxWalks are kept.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/text/sjis.h"

namespace plat {
namespace {

using detail::DirEntry;

constexpr std::size_t kRecordBytes = 44;
constexpr std::size_t kMaxWalks = 16;
constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kNoFile = 2;
constexpr std::uint16_t kNoPath = 3;
constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::uint8_t kMaskedBits = 0x02 | 0x04 | 0x10;  // hidden, system, directory

// Bytes 21 to 43 of a find record: attribute, time, date, size, name.
using EntryBytes = std::array<std::uint8_t, kRecordBytes - 21>;
EntryBytes MakeEntry(const DirEntry& e, const detail::ShortName& dos);
namespace fs = std::filesystem;

// An entry of a walk's own, with its name.
struct OwnEntry {
  DirEntry entry;
  detail::ShortName dos;
};

// The entries of a walk: first those of its own (the label, "." and "..",
// which have no host name), then the matching ones of the directory's
// listing, which the walk holds on to and picks by position.
struct Walk {
  char drive = 0;
  fs::path dir;
  std::vector<OwnEntry> own;
  std::shared_ptr<const detail::Listing> listing;
  std::vector<std::uint32_t> picked;
  bool everyEntry = false;  // every entry of the listing matches: none picked
  std::size_t size() const {
    return own.size() + (everyEntry ? listing->entries.size() : picked.size());
  }
  // The listing's entry at a position after the walk's own.
  const DirEntry& Listed(std::size_t position) const {
    const std::size_t at = position - own.size();
    return listing->entries[everyEntry ? at : picked[at]];
  }
  EntryBytes BytesOf(std::size_t position) const {
    if (position < own.size()) return MakeEntry(own[position].entry, own[position].dos);
    const DirEntry& e = Listed(position);
    return MakeEntry(e, listing->Dos(e));
  }
  fs::path HostPathOf(std::size_t position) const {
    if (position < own.size()) return {};
    return dir / listing->Host(Listed(position));
  }
};

constexpr std::uint8_t kAttrLabel = 0x08;

struct FindState {
  std::uint8_t* record = nullptr;  // set by function 1Ah
  std::map<char, std::string> labels;
  std::map<std::uint32_t, Walk> walks;
  std::uint32_t nextWalk = 1;
  fs::path lastFound;  // host file of the entry last put into a record
};

FindState& Find() {
  static FindState state;
  return state;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t Check(std::uint32_t walk, std::uint32_t position) {
  return (walk * 2654435761u) ^ position ^ 0x5A5A5A5Au;
}

EntryBytes MakeEntry(const DirEntry& e, const detail::ShortName& dos) {
  EntryBytes b{};
  b[0] = e.attr;
  // Files of one directory often share their time of change: the local time
  // of the last one is kept.
  static std::time_t lastTime = -1;
  static std::tm lastTm{};
  const std::time_t mtime = e.mtime();
  if (mtime != lastTime) {
    localtime_r(&mtime, &lastTm);
    lastTime = mtime;
  }
  std::tm tm = lastTm;
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    tm = std::tm{};
    tm.tm_mday = 1;
    year = 1980;
  } else if (year > 2107) {
    year = 2107;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  const int seconds = std::min(tm.tm_sec, 59);
  Put16(&b[1], static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | seconds / 2));
  Put16(&b[3], static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday));
  Put32(&b[5], e.size);
  std::memcpy(&b[9], dos.data(), dos.size());
  return b;
}

// The 11-byte form of a name or pattern: base to 8 bytes, extension to 3,
// filled with blanks; "*" fills the rest of its part with "?".
std::array<char, 11> Fcb(std::string_view name) {
  std::array<char, 11> out;
  out.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), out.begin());
    return out;
  }
  const std::size_t dot = name.rfind('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        std::fill(out.begin() + static_cast<long>(at + i),
                  out.begin() + static_cast<long>(at + width), '?');
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool Matches(const std::array<char, 11>& pattern, std::string_view name) {
  // All "?" (as *.* gives) matches every name without its form.
  if (std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '?'; })) return true;
  const auto n = Fcb(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != n[i]) return false;
  }
  return true;
}

bool Admitted(std::uint8_t attr, std::uint16_t mask) { return (attr & kMaskedBits & ~mask) == 0; }

void WriteRecord(std::uint8_t* record, char drive, std::uint32_t walk, std::uint32_t next,
                 const EntryBytes& entry) {
  std::memset(record, 0, 21);
  record[0] = static_cast<std::uint8_t>(drive);
  Put32(record + 1, walk);
  Put32(record + 5, next);
  Put32(record + 9, Check(walk, next));
  std::memcpy(record + 21, entry.data(), entry.size());
}

// The entry at `position` of a walk into the record; a walk whose last entry
// has been handed out is released.
void Deliver(FindState& f, std::uint32_t id, std::uint32_t position) {
  Walk& walk = f.walks.at(id);
  WriteRecord(f.record, walk.drive, id, position + 1, walk.BytesOf(position));
  f.lastFound = walk.HostPathOf(position);
  if (position + 1 >= walk.size()) f.walks.erase(id);
}

std::uint8_t* RecordOf(FindState& f) {
  if (f.record == nullptr) {
    Raise(err::kIllegalFunctionCall, "no find record set (function 1Ah)");
  }
  return f.record;
}

// Function 4Eh. Returns the DOS error code, 0 on success.
std::uint16_t FindFirst(const char* patternText, std::uint16_t mask) {
  detail::CheckFault(FaultPoint::FindFirst);
  FindState& f = Find();
  RecordOf(f);
  if (patternText == nullptr) Raise(err::kIllegalFunctionCall, "no search pattern");
  const std::string_view pattern = patternText;
  // Split into the directory and the name pattern (after the last separator).
  std::size_t nameAt = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
  for (std::size_t i = nameAt; i < pattern.size(); i += sjis::CharLength(pattern, i)) {
    if (pattern[i] == '\\' || pattern[i] == '/') nameAt = i + 1;
  }
  const std::string name = detail::UpperSjis(pattern.substr(nameAt));
  if (name.empty()) return kNoFile;
  std::string dir(pattern.substr(0, nameAt));
  detail::Resolved where;
  try {
    where = detail::Resolve(dir, false);
  } catch (const DosError& e) {
    if (e.number() == err::kPathNotFound || e.number() == err::kBadFileName) return kNoPath;
    throw;
  }
  if (!where.isDir) return kNoPath;

  const auto fcb = Fcb(name);
  Walk walk;
  walk.drive = where.drive;
  walk.dir = where.host;
  auto label = f.labels.find(where.drive);
  if (where.dos.empty() && label != f.labels.end() && (mask & kAttrLabel) != 0) {
    // An 11-character label shows in 8.3 form.
    std::string text = label->second.substr(0, 11);
    if (text.size() > 8) text = text.substr(0, 8) + "." + text.substr(8);
    if (Matches(fcb, text)) {
      OwnEntry own{{}, text};
      own.entry.attr = kAttrLabel;
      walk.own.push_back(own);
    }
  }
  if (mask != kAttrLabel) {  // a mask of exactly 08h finds the label alone
    if (!where.dos.empty()) {
      host::Env& env = host::Current();
      host::FileInfo st;
      OwnEntry self{{}, "."};
      self.entry.isDir = true;
      self.entry.attr = detail::kAttrDirectory;
      if (env.Stat(where.host, true, st) == 0) self.entry.SetTime(st.mtime);
      OwnEntry parent = self;
      parent.dos = "..";
      if (env.Stat(where.host.parent_path(), true, st) == 0) parent.entry.SetTime(st.mtime);
      for (const OwnEntry* e : {&self, &parent}) {
        if (Admitted(e->entry.attr, mask) && Matches(fcb, e->dos.view())) walk.own.push_back(*e);
      }
    }
    walk.listing = detail::ListDirectory(where.host, true);
    const detail::Listing& listing = *walk.listing;
    const std::vector<DirEntry>& entries = listing.entries;
    const auto matches = [&](const DirEntry& e) {
      return Admitted(e.attr, mask) && Matches(fcb, listing.Dos(e).view());
    };
    // When every entry matches (*.* with every kind of entry), the walk takes
    // them in place, without a list of their positions; a pattern of all "?"
    // with a mask that admits every attribute is known to match every entry
    // without looking at them.
    const bool allQuestionMarks =
        std::all_of(fcb.begin(), fcb.end(), [](char c) { return c == '?'; });
    walk.everyEntry = (allQuestionMarks && (kMaskedBits & ~mask) == 0) ||
                      std::find_if_not(entries.begin(), entries.end(), matches) == entries.end();
    if (!walk.everyEntry) {
      walk.picked.reserve(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (matches(entries[i])) walk.picked.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  if (walk.size() == 0) return kNoFile;
  const std::uint32_t id = f.nextWalk++;
  f.walks[id] = std::move(walk);
  while (f.walks.size() > kMaxWalks) f.walks.erase(f.walks.begin());
  Deliver(f, id, 0);
  return 0;
}

// Function 4Fh.
std::uint16_t FindNext() {
  detail::CheckFault(FaultPoint::FindNext);
  FindState& f = Find();
  const std::uint8_t* record = RecordOf(f);
  const std::uint32_t id = Get32(record + 1);
  const std::uint32_t position = Get32(record + 5);
  if (Get32(record + 9) != Check(id, position)) return kNoMoreFiles;
  auto it = f.walks.find(id);
  if (it == f.walks.end() || position >= it->second.size()) return kNoMoreFiles;
  Deliver(f, id, position);
  return 0;
}

}  // namespace

namespace detail {
void ResetFind() { Find() = FindState(); }
}  // namespace detail

void SetVolumeLabel(char drive, const std::string& label) {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (label.empty()) {
    Find().labels.erase(drive);
  } else {
    Find().labels[drive] = detail::UpperSjis(label);
  }
}

fs::path FoundHostPath() { return Find().lastFound; }

void DosCall(int interruptNumber, Registers& regs) {
  std::uint16_t code = kInvalidFunction;
  if (interruptNumber == 0x21) {
    switch (regs.ax >> 8) {
      case 0x1A:
        Find().record = static_cast<std::uint8_t*>(regs.dsdx);
        regs.flags = static_cast<std::uint16_t>(regs.flags & ~kCarryFlag);
        return;
      case 0x4E:
        code = FindFirst(static_cast<const char*>(regs.dsdx), regs.cx);
        break;
      case 0x4F:
        code = FindNext();
        break;
      default:
        break;
    }
  }
  regs.ax = code;
  if (code == 0) {
    regs.flags = static_cast<std::uint16_t>(regs.flags & ~kCarryFlag);
  } else {
    regs.flags |= kCarryFlag;
  }
}

}  // namespace plat
