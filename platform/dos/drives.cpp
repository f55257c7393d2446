// Drives, current directories and DOS paths over host directories.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"
#include "platform/text/sjis.h"

namespace plat {
namespace detail {
namespace {

// Why no drive is mapped, when DOSPLAT_DRIVES could not be read.
std::string& SetupProblem() {
  static std::string problem;
  return problem;
}

// A letter of 0 is what DosState::current holds while the map is empty, so a path without a drive
// letter ends here too and gets its own wording.
[[noreturn]] void NoDrive(char letter) {
  std::string detail = letter == 0 ? "no drive is mapped" : std::string("no drive ") + letter + ":";
  if (!SetupProblem().empty()) detail += " (" + SetupProblem() + ")";
  Raise(err::kDeviceUnavailable, detail);
}

char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// The host directory of a drive: absolute, without a trailing slash.
fs::path HostDir(const fs::path& p) {
  // Dots are worked out on the text alone, without following links. "/x/c/" keeps an empty file
  // name after normalising, which parent_path() takes off; "/" has no relative part and stays as
  // it is.
  fs::path n = fs::absolute(p).lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "C=/x/c;D=/x/d;Z:ro=/x/z" (":ro": read-only)
std::map<char, fs::path> ParseDriveSetting(std::string_view text, std::set<char>& readOnly) {
  std::map<char, fs::path> map;
  readOnly.clear();
  while (!text.empty()) {
    // Without a further ';' find() gives npos, so both this and the step past the separator are
    // cut to the text's length.
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (entry.empty()) continue;
    const char letter = UpperLetter(entry[0]);
    constexpr std::string_view kReadOnly = ":ro=";
    // `at` is where the host path starts: 2 in "C=/x/c", 5 in "Z:ro=/x/z". The byte before it must
    // be the '='.
    const std::size_t at =
        entry.substr(1, kReadOnly.size()) == kReadOnly ? kReadOnly.size() + 1 : 2;
    // The length test comes first because it keeps entry[at - 1] in range; it also refuses an
    // empty host path. Letters are already upper-cased, so "c=" after "C=" counts as a duplicate.
    if (entry.size() < at + 1 || entry[at - 1] != '=' || letter < 'A' || letter > 'Z' ||
        map.count(letter) != 0) {
      throw std::invalid_argument("DOSPLAT_DRIVES: bad entry \"" + std::string(entry) + "\"");
    }
    map[letter] = HostDir(fs::path(std::string(entry.substr(at))));
    if (at != 2) readOnly.insert(letter);
  }
  return map;
}

// Replaces the whole map: every drive starts at its root, and the lowest letter becomes current
// because the map is sorted. DrivesChanged comes last, since it copies the roots from the drives
// set here.
void SetDrives(DosState& s, const std::map<char, fs::path>& map, const std::set<char>& readOnly) {
  s.drives.clear();
  for (const auto& [letter, host] : map) {
    s.drives[letter] = DriveInfo{host, {}, readOnly.count(letter) != 0};
  }
  s.current = s.drives.empty() ? '\0' : s.drives.begin()->first;
  DrivesChanged();
}

// DOSPLAT_START, e.g. "C:\RAV": the directory current when started from a shell.
void StartFromShell() {
  const char* start = std::getenv("DOSPLAT_START");
  if (start == nullptr || *start == '\0') return;
  const std::string_view dir = start;
  if (!HasDrive(dir))
    Raise(err::kBadFileName, "DOSPLAT_START needs a drive letter: " + std::string(dir));
  // ChangeDirectory alone would leave the current drive as it was, so the drive is switched first.
  // A bare "C:" stops there and stays at the root.
  ChangeDrive(dir);
  if (dir.size() > 2) ChangeDirectory(dir);
}

// Settings apply in order: the drive map, then either the chained state or DOSPLAT_START. When
// DOSPLAT_DRIVES is unset, C: is the host's working directory; when it is set but empty, no drive
// is mapped.
void Init(DosState& s) {
  if (const char* drives = std::getenv("DOSPLAT_DRIVES"); drives != nullptr) {
    try {
      std::set<char> readOnly;
      // Parsing is finished before anything is set, so a bad entry leaves no drive mapped at all,
      // and the reason is kept for NoDrive to add to its message.
      const std::map<char, fs::path> map = ParseDriveSetting(drives, readOnly);
      SetDrives(s, map, readOnly);
    } catch (const std::invalid_argument& e) {
      SetupProblem() = e.what();
    }
  } else {
    SetDrives(s, {{'C', fs::current_path()}}, {});
  }
  if (const char* chained = std::getenv("DOSPLAT_STATE"); chained != nullptr && *chained != '\0') {
    try {
      ApplyChainState(chained, s);
      // The roots are copies, so they are built again once the chained state is in. A state that
      // decodes also makes DOSPLAT_START irrelevant; one that does not is noted in badState, and
      // the start goes on as from a shell.
      DrivesChanged();
      return;
    } catch (const DosError& e) {
      s.badState = e;
    }
  }
  StartFromShell();
}

// The host name for a DOS name that names no host entry yet.
std::string NewHostName(const std::string& dosName) {
  // ASCII bytes are the same in UTF-8, so only names with other bytes need converting.
  const bool ascii = std::all_of(dosName.begin(), dosName.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? dosName : sjis::ToUtf8(dosName);
}

// A component of a DOS path in the form it is looked up in (upper case; one
// trailing dot dropped); 64 when it is no 8.3 name.
std::string NameComponent(const std::string& part) {
  std::string up = UpperSjis(part);
  // "README." becomes "README", as its single dot is the last byte. "A.B." has an earlier dot, so
  // it is left whole for Fits83 to judge.
  if (up.size() > 1 && up.back() == '.' && up.find('.') == up.size() - 1) up.pop_back();
  if (!Fits83(up)) Raise(err::kBadFileName, "bad file name \"" + part + "\"");
  return up;
}

}  // namespace

struct LazyState {
  DosState state;
  bool ready = false;
};
LazyState& TheState() {
  static LazyState lazy;
  return lazy;
}

DosState& State() {
  LazyState& lazy = TheState();
  if (!lazy.ready) {
    // Set before Init runs, because ChangeDrive and ChangeDirectory inside it call State() again
    // and would otherwise start Init over without end. DrivesChanged also records no roots until
    // this is true.
    lazy.ready = true;
    Init(lazy.state);
  }
  return lazy.state;
}

void CheckFault(FaultPoint point) { host::Current().BeginOperation(point); }

namespace {
std::vector<DriveRoot>& Roots() {
  static std::vector<DriveRoot> roots;
  return roots;
}
}  // namespace

const std::vector<DriveRoot>& DriveRoots() { return Roots(); }

void DrivesChanged() {
  std::vector<DriveRoot>& roots = Roots();
  roots.clear();
  // Looks at TheState() rather than State(), so that asking for the roots does not itself set up
  // the state. After a reset this leaves the list empty.
  if (!TheState().ready) return;
  for (const auto& [letter, drive] : TheState().state.drives) {
    roots.push_back({drive.host, drive.readOnly});
  }
}

// The result holds at least one piece, and pieces may be empty: "\A" gives "" and "A". Resolve
// drops the empty ones. A character such as 83h 5Ch is copied whole, so its second byte is not
// taken for a backslash.
std::vector<std::string> SplitDosPath(std::string_view s) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < s.size();) {
    if (sjis::CharLength(s, i) == 2) {
      parts.back() += s.substr(i, 2);
      i += 2;
    } else if (s[i] == '\\' || s[i] == '/') {
      parts.emplace_back();
      ++i;
    } else {
      parts.back() += s[i++];
    }
  }
  return parts;
}

char ReadyDrive(std::string_view dosPath) {
  DosState& s = State();
  const char letter = HasDrive(dosPath) ? UpperLetter(dosPath[0]) : s.current;
  auto it = s.drives.find(letter);
  if (it == s.drives.end()) NoDrive(letter);
  // Whatever keeps the drive's directory from being read, the drive is not ready.
  std::unique_ptr<host::Directory> dir;
  // The directory is opened just to learn whether it can be; the handle is released on return.
  if (const int e = host::Current().OpenDirectory(it->second.host, dir); e != 0) {
    Raise(err::kDiskNotReady, std::string("drive ") + letter + ": not ready (" +
                                  it->second.host.string() + ": " + std::strerror(e) + ")");
  }
  return letter;
}

// Walks the path from the drive's root, one listing per named component. `hosts` holds one entry
// more than `r.dos`, so ".." can step back by dropping the last of each. A path with no components
// gives the root itself, existing and a directory.
Resolved Resolve(std::string_view dosPath, bool lastMayBeAbsent) {
  DosState& s = State();
  Resolved r;
  r.drive = ReadyDrive(dosPath);
  const DriveInfo& drive = s.drives.at(r.drive);
  std::string_view rest = dosPath;
  if (HasDrive(rest)) rest.remove_prefix(2);
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');

  // The walk so far: host directory of every level, the root first.
  std::vector<fs::path> hosts{drive.host};
  std::vector<std::string> parts;
  // A relative path is walked from the root through the current directory: with D: at \A, "D:X"
  // becomes A, X. A current directory that has since gone from the host therefore raises 76.
  if (!absolute) parts = drive.dir;
  for (auto& p : SplitDosPath(rest)) parts.push_back(std::move(p));
  // Drop empty pieces ("C:\", "A\\B", a trailing backslash).
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());

  r.exists = true;
  r.isDir = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!r.dos.empty()) {  // never above the drive's root
        r.dos.pop_back();
        hosts.pop_back();
      }
      continue;
    }
    const std::string name = NameComponent(part);
    const auto entries = ListDirectory(hosts.back(), false);
    auto it = std::find_if(entries->begin(), entries->end(),
                           [&](const DirEntry& e) { return entries->Dos(e) == name; });
    // A file is accepted as the last component but not on the way to one; "FILE.TXT\X" raises 76
    // even when the last may be absent.
    if (it == entries->end() || (!last && !it->isDir)) {
      if (!last || !lastMayBeAbsent) {
        Raise(err::kPathNotFound, "path not found: " + std::string(dosPath));
      }
      const fs::path candidate = hosts.back() / NewHostName(name);
      host::FileInfo st;
      // The listing did not show this name, so a successful Stat means the host holds an entry
      // that DOS does not see. HostPath and HostPathForWriting then refuse it with 70.
      r.unusable = host::Current().Stat(candidate, false, st) == 0;
      r.dos.push_back(name);
      hosts.push_back(candidate);
      r.exists = false;
      r.isDir = false;
      break;
    }
    r.dos.emplace_back(entries->Dos(*it).view());
    // The host's own spelling goes into the host path, while `r.dos` takes the DOS name, which may
    // be an alias.
    hosts.push_back(hosts.back() / entries->Host(*it));
    r.isDir = it->isDir;
  }
  r.host = hosts.back();
  return r;
}

}  // namespace detail

using namespace detail;

namespace {
// 70 for a write on a drive mapped read-only, whatever the host allows.
void RefuseOnReadOnly(const Resolved& r, std::string_view dosPath) {
  // The letter comes from Resolve, which found it in the map, so at() has an entry to return.
  if (State().drives.at(r.drive).readOnly) {
    Raise(err::kPermissionDenied,
          std::string("drive ") + r.drive + ": is read-only: " + std::string(dosPath));
  }
}
}  // namespace

// Works from the kept state without touching the host, so it also answers for a drive that is not
// ready. RAV and DATA on C: give "C:\RAV\DATA"; at the root the result is "C:\".
std::string CurrentDirectory(std::string_view drive) {
  DosState& s = State();
  const char letter = drive.empty() ? s.current : UpperLetter(drive[0]);
  auto it = s.drives.find(letter);
  if (it == s.drives.end()) NoDrive(letter);
  std::string out = std::string(1, letter) + ":\\";
  for (std::size_t i = 0; i < it->second.dir.size(); ++i) {
    if (i > 0) out += '\\';
    out += it->second.dir[i];
  }
  return out;
}

void ChangeDrive(std::string_view drive) {
  CheckFault(FaultPoint::ChangeDrive);
  if (drive.empty()) Raise(err::kDeviceUnavailable, "no drive named");
  // A drive that is not ready (a floppy drive without a disk) can still be
  // made current: only reading it fails.
  const char letter = UpperLetter(drive[0]);
  // Just the first byte counts, which lets StartFromShell pass a whole path such as "C:\RAV".
  if (State().drives.count(letter) == 0) NoDrive(letter);
  State().current = letter;
}

void ChangeDirectory(std::string_view path) {
  CheckFault(FaultPoint::ChangeDirectory);
  if (path.empty()) Raise(err::kPathNotFound, "no directory named");
  const Resolved r = Resolve(path, false);
  if (!r.isDir) Raise(err::kPathNotFound, "not a directory: " + std::string(path));
  // Stored last, so a failure above leaves the old directory in force. The names have "." and ".."
  // already worked out.
  State().drives.at(r.drive).dir = r.dos;
}

// A missing file gives "", but a missing directory on the way still raises 76, and a bad name 64.
std::string FindFile(std::string_view name) {
  const Resolved r = Resolve(name, true);
  return r.exists && !r.isDir ? std::string(name) : std::string();
}

void DeleteFile(std::string_view name) {
  CheckFault(FaultPoint::DeleteFile);
  const Resolved r = Resolve(name, true);
  // Tested before existence: on a read-only drive even an absent file gives 70, not 53. A
  // directory, or a name held by an entry DOS does not see, gives 53.
  RefuseOnReadOnly(r, name);
  if (!r.exists || r.isDir) Raise(err::kFileNotFound, "file not found: " + std::string(name));
  if (const int e = host::Current().Remove(r.host); e != 0) {
    host::RaiseHostError(e, host::Names::kFile, "cannot delete " + std::string(name));
  }
}

namespace {

// The host path of a resolved name; 70 when the name is held by a host entry
// no DOS program may open.
const std::filesystem::path& UsableHost(const Resolved& r, std::string_view dosPath) {
  if (r.unusable) {
    Raise(err::kPermissionDenied,
          "the name is held by a host entry outside the drives: " + std::string(dosPath));
  }
  return r.host;
}

}  // namespace

std::filesystem::path HostPath(std::string_view dosPath) {
  return UsableHost(Resolve(dosPath, true), dosPath);
}

std::filesystem::path HostPathForWriting(std::string_view dosPath) {
  // One walk serves both refusals.
  const Resolved r = Resolve(dosPath, true);
  RefuseOnReadOnly(r, dosPath);
  return UsableHost(r, dosPath);
}

void SetDriveMap(const std::map<char, std::filesystem::path>& drives,
                 const std::set<char>& readOnly) {
  // Fetching the state first lets the settings be read now, so they cannot replace this map at a
  // later first use.
  DosState& s = State();
  std::map<char, fs::path> map;
  std::set<char> flagged;
  for (const auto& [letter, host] : drives) {
    const char l = UpperLetter(letter);
    if (l < 'A' || l > 'Z')
      Raise(err::kDeviceUnavailable, "no drive letter: " + std::string(1, letter));
    // The new map is built aside, so a bad letter raises 68 with the old one untouched. If both
    // 'C' and 'c' are given, 'c' wins, as it sorts later.
    map[l] = HostDir(host);
  }
  for (const char letter : readOnly) {
    // Read-only letters without a drive in the map are dropped silently.
    if (map.count(UpperLetter(letter)) != 0) flagged.insert(UpperLetter(letter));
  }
  // An earlier fault in DOSPLAT_DRIVES no longer explains a missing drive once the map is set
  // directly.
  SetupProblem().clear();
  SetDrives(s, map, flagged);
}

std::set<char> ReadOnlyDrives() {
  std::set<char> letters;
  for (const auto& [letter, drive] : State().drives) {
    if (drive.readOnly) letters.insert(letter);
  }
  return letters;
}

std::map<char, std::filesystem::path> DriveMap() {
  std::map<char, fs::path> map;
  for (const auto& [letter, drive] : State().drives) map[letter] = drive.host;
  return map;
}

void ResetDosForTests() {
  // The fresh state is not ready, so DrivesChanged must follow it to empty the roots; the settings
  // are read again at the next call of State().
  TheState() = LazyState{};
  DrivesChanged();
  SetupProblem().clear();
  ResetFind();
  ForgetDirectoryNames();
}

}  // namespace plat
