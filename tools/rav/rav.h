// rav: the package's command. Makes an installation for the user (`rav
// init`), starts the package on it (`rav`), lays out and starts the demo
// (`rav demo`) and checks an installation (`rav doctor`).
//
// An installation is a set of drives (host directories) and a start
// directory, written in a settings file (rav.conf). Its C:\RAV holds RAV.DER,
// RAVMAIN.INI and the data directory; RAV.EXE, STMTIMP.EXE and STARTCHK.EXE
// there are symbolic links to the installed programs, which lie on a drive
// of their own (Z:, the package's program directory), so that the platform
// follows them and an upgrade of the package reaches every installation.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ravcmd {

namespace fs = std::filesystem;

// A failure the user can mend; the message says what went wrong and what to do.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the installed package lies: PREFIX/bin/rav, PREFIX/libexec/rav (the
// programs), PREFIX/share/rav (the demo's data).
struct Package {
  fs::path programs;
  fs::path share;
};
// The package this program belongs to, from its own location.
Package ThisPackage();

// The installed programs and the DOS names they have in C:\RAV.
struct ProgramLink {
  std::string_view dosName;
  std::string_view installedName;
};
inline constexpr ProgramLink kProgramLinks[] = {
    {"RAV.EXE", "ravmain"}, {"STMTIMP.EXE", "stmtimp"}, {"STARTCHK.EXE", "startchk"}};
inline constexpr char kProgramDrive = 'Z';
inline constexpr std::string_view kStartDirectory = "C:\\RAV";

struct Settings {
  std::map<char, fs::path> drives;  // letter (upper case) -> absolute host directory
  std::string start;                // DOS directory, e.g. C:\RAV
  bool plain = false;               // "plain = yes": the screens without additions (RAV_PLAIN=1)
  // "ambiguous-width = 1|2|auto": how wide the terminal draws characters of
  // ambiguous width, for the programs (DOSPLAT_AMBIGUOUS_WIDTH); empty: auto.
  std::string ambiguousWidth;
};

// The user's own places, after the XDG base directory settings.
fs::path HomeDirectory();
fs::path DefaultSettingsFile();  // ${XDG_CONFIG_HOME:-~/.config}/rav/rav.conf
fs::path DefaultInstallation();  // ${XDG_DATA_HOME:-~/.local/share}/rav
fs::path DemoDirectory();        // ${XDG_CACHE_HOME:-~/.cache}/rav/demo

// Reads a settings file: lines "L = /host/dir", "start = C:\DIR" and
// "plain = yes" (or no); lines
// starting with '#' are comments. Raises UserError naming the file and line
// of what does not read.
Settings ReadSettings(const fs::path& file);
// The text of a settings file: a regular file of at most kMaxSettingsBytes,
// opened without waiting (a FIFO is refused, never waited on).
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
std::string ReadSettingsText(const fs::path& file);
// Why a host directory cannot be a drive of a settings file (a control
// character, a blank at either end, a ';'); empty when it can.
std::string HostPathProblem(std::string_view path);
Settings ParseSettings(std::string_view text, const std::string& fileName);
// The text of a settings file, with the comments that explain it. Raises
// UserError for a drive whose host directory would not read back exactly.
std::string SettingsText(const Settings& settings);
// The drive map as DOSPLAT_DRIVES takes it, Z: mapped read-only.
std::string DriveMapSetting(const Settings& settings);

// The desktop's download folder: XDG_DOWNLOAD_DIR of the desktop's
// user-dirs.dirs, else ~/Downloads (the home directory itself, which there
// means "none", is never taken). It may not exist yet.
fs::path DesktopDownloads();

// The year of an era, 1 to 99, from its digits; none for any other text.
std::optional<int> YearOfEra(const std::string& text);

struct InitOptions {
  fs::path directory;                 // empty: DefaultInstallation()
  std::optional<fs::path> downloads;  // drive A:; default DesktopDownloads(), made when missing
  std::optional<fs::path> second;     // drive B:; default DIR/B, made by rav init
  fs::path settingsFile;              // empty: DefaultSettingsFile()
  std::optional<std::string> era;     // UTF-8
  std::optional<int> year;
  std::optional<std::string> owner;  // UTF-8
};
// Makes a new installation and its settings file; never over an existing
// one. Asks for era, year and owner on `in` when `interactive` and an option
// does not give them (the end of input stops it, with nothing made);
// otherwise takes the defaults. Reports on `out`. The era is one of 明治,
// 大正, 昭和, 平成 and 令和, the year one of that era.
void Init(const Package& package, InitOptions options, bool interactive, std::istream& in,
          std::ostream& out);

// Lays out the demo installation afresh in DemoDirectory() and writes its
// settings file there; returns that file.
fs::path LayOutDemo(const Package& package, bool leftover);

// Starts the package on the installation: sets the platform's drive map and
// start directory and replaces this process by RAV.EXE of the start
// directory. Returns only by raising.
[[noreturn]] void Start(const Settings& settings);

// Checks an installation and reports each problem with what to do about it;
// the number of problems found.
int Doctor(const Package& package, const fs::path& settingsFile, std::ostream& out);

// The name of a network file system that SQLite's locking is not safe on, for
// a statfs f_type; empty for any other.
std::string_view NetworkFileSystem(long fsType);

}  // namespace ravcmd
