/*
 * Sets up, checks and starts an installation of a DOS program package whose drives are host
 * directories. Init asks for or takes the values, lays out the directories and writes a settings
 * file; LayOutDemo does the same from sample data. ReadSettings turns such a file back into a
 * Settings value through ParseSettings, and Start and Doctor work from that value. Both must hand
 * it to the platform layer through environment variables before the first lookup of a DOS name.
 * Trouble the user can mend travels as UserError, which Doctor collects as report lines instead of
 * stopping.
 */
#include "tools/rav/rav.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tools/ravmain/ravmain.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {
namespace {

using ravmain::Trim;

// An unset variable and one set to nothing both come back as an empty string, so callers cannot
// tell them apart.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// An XDG base directory: the setting when it is an absolute path, else the
// default below the home directory.
fs::path BaseDirectory(const char* setting, const fs::path& belowHome) {
  // An empty path is not absolute, so an unset variable falls through to the default just as a
  // relative one does. HOME is looked up only in that case, so it may be missing when the setting
  // is usable.
  fs::path set = Env(setting);
  if (set.is_absolute()) return set;
  return HomeDirectory() / belowHome;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string ErrnoText(int number) {
  return std::error_code(number, std::generic_category()).message();
}

// O_EXCL makes the open fail when the name exists already, so an existing file is not overwritten.
// A caller that wants to replace a file has to remove it first, as LayOutDemo does with its
// settings.
void WriteNewFile(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw UserError("cannot write " + file.string() + ": " + ErrnoText(errno) +
                    "; make sure its directory may be written");
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than it was given, so the loop carries on from the count done
    // so far. An empty text skips the loop and leaves an empty file.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // The close that follows may change errno, so the reason for the failed write is kept first.
      const int e = errno;
      ::close(fd);
      throw UserError("cannot write " + file.string() + ": " + ErrnoText(e) +
                      "; make room on the disk and try again");
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk or a spent quota only at close, so its result counts as
  // part of the write.
  if (::close(fd) != 0) {
    throw UserError("cannot write " + file.string() + ": " + ErrnoText(errno) +
                    "; make room on the disk and try again");
  }
}

void MakeDirectories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    throw UserError("cannot make the directory " + dir.string() + ": " + ec.message() +
                    "; make sure its parent may be written");
  }
}

// The host directory a DOS directory of the settings stands for (no name
// lookup: for directories the package itself lays out, in upper case).
fs::path HostOfLaidOut(const Settings& settings, std::string_view dosDir) {
  // The drive map is keyed by upper-case letters. The argument must begin with a letter and a
  // colon, and that drive must be mapped, since at() throws std::out_of_range otherwise.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosDir[0])));
  fs::path host = settings.drives.at(letter);
  std::string rest(dosDir.substr(2));
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    // Empty parts come from the leading backslash and from doubled or trailing ones, and are
    // skipped. With C mapped to /x/C, "C:\RAV\DATA" has the rest "\RAV\DATA": the part before the
    // first backslash is empty, then RAV and DATA are appended, giving /x/C/RAV/DATA.
    if (end > start) host /= rest.substr(start, end - start);
    start = end + 1;
  }
  return host;
}

void LinkPrograms(const Package& package, const fs::path& programDir) {
  for (const ProgramLink& link : kProgramLinks) {
    std::error_code ec;
    // The first argument is what the link points to, the second the link itself. A name that
    // exists already is an error, so the directory must not hold these names yet.
    fs::create_symlink(package.programs / link.installedName, programDir / link.dosName, ec);
    if (ec) {
      throw UserError("cannot link " + (programDir / link.dosName).string() + " to the program " +
                      (package.programs / link.installedName).string() + ": " + ec.message() +
                      "; the installation's directory must lie on a file system that holds "
                      "symbolic links");
    }
  }
}

// What to say of each of the package's programs that is missing.
std::vector<std::string> MissingPrograms(const Package& package) {
  std::vector<std::string> missing;
  for (const ProgramLink& link : kProgramLinks) {
    const fs::path program = package.programs / link.installedName;
    // Asks for permission to execute, so a program that is there but may not be run is listed too.
    if (::access(program.c_str(), X_OK) != 0) {
      missing.push_back("the package's program " + program.string() +
                        " is missing; install the package again (apt install --reinstall rav, "
                        "or cmake --install)");
    }
  }
  return missing;
}

// Raises the first finding alone, which is enough to stop Init or LayOutDemo before they write
// anything; Doctor uses the whole list.
void RequirePrograms(const Package& package) {
  const std::vector<std::string> missing = MissingPrograms(package);
  if (!missing.empty()) throw UserError(missing.front());
}

// Era 令和 and its year of today.
int YearOfToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and year 1 of the era is 2019. For 2025, tm_year is 125, and 125 +
  // 1900 - 2018 gives 7. This is the calendar year, which changes on 1 January.
  return local.tm_year + 1900 - 2018;
}

// A text of RAVMAIN.INI: it must fit its slot in Shift-JIS.
void CheckedText(std::string_view what, const std::string& utf8, std::size_t bytes) {
  // Converting there and back shows whether any character was lost on the way. Line breaks would
  // survive that, but are refused because RAVMAIN.INI holds one setting on each line.
  const std::string sjisText = sjis::FromUtf8(utf8);
  if (sjis::ToUtf8(sjisText) != utf8 || utf8.find_first_of("\r\n") != std::string::npos) {
    throw UserError("the " + std::string(what) + " \"" + utf8 +
                    "\" has characters that Shift-JIS does not hold; give it in kanji, kana "
                    "or ASCII");
  }
  // The limit counts Shift-JIS bytes, not characters or UTF-8 bytes. A text that fills the slot
  // exactly passes: 令和 takes 4 bytes, which is the whole of the era's limit.
  if (sjisText.size() > bytes) {
    throw UserError("the " + std::string(what) + " \"" + utf8 + "\" is too long: at most " +
                    std::to_string(bytes) + " bytes in Shift-JIS (" + std::to_string(bytes / 2) +
                    " full-width characters); give a shorter one");
  }
}

// Asks until the answer passes `check` (which raises UserError); an empty
// answer or the end of input takes the fallback.
template <class Check>
std::string Ask(std::istream& in, std::ostream& out, std::string_view question,
                const std::string& fallback, Check check) {
  for (;;) {
    out << question << " [" << fallback << "]: " << std::flush;
    std::string line;
    // At the end of input the fallback is returned without passing the check, so the caller has to
    // check the result itself. Looping on here would repeat the question for ever.
    if (!std::getline(in, line)) {
      out << '\n';
      return fallback;
    }
    // Only a truly empty line stands for the fallback. A line of blanks is trimmed to an empty
    // answer and goes to the check as such, which is a way to clear an owner's name offered as the
    // fallback.
    std::string answer = line.empty() ? fallback : std::string(Trim(line));
    try {
      // Only UserError leads to another round; any other exception leaves the loop and reaches the
      // caller.
      check(answer);
      return answer;
    } catch (const UserError& e) {
      out << e.what() << '\n';
    }
  }
}

// Turns the empty result of YearOfEra into a message for the user. As it throws UserError, it also
// serves as the check that Ask repeats on.
int ParseYear(const std::string& text) {
  const std::optional<int> year = YearOfEra(text);
  if (!year) {
    throw UserError("the year \"" + text +
                    "\" is not a year of the era from 1 to 99; give "
                    "one such as " +
                    std::to_string(YearOfToday()));
  }
  return *year;
}

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else
// ~/Downloads, when it exists.
std::optional<fs::path> UsersDownloads() {
  // A file that cannot be opened needs no test of its own: the first getline fails and the search
  // goes on to ~/Downloads.
  std::ifstream dirs(BaseDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  std::string line;
  std::error_code ec;
  while (std::getline(dirs, line)) {
    const std::string_view l = Trim(line);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!l.starts_with(key)) continue;
    std::string value(Trim(l.substr(key.size())));
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The file may write the home directory as $HOME, which no shell expands here. With
    // HOME=/home/u, "$HOME/Save" loses its first 5 characters and becomes /home/u/Save.
    if (value.starts_with("$HOME")) value = HomeDirectory().string() + value.substr(5);
    const fs::path dir = value;
    // An entry that names the home directory itself, is relative or does not exist is passed over,
    // and later lines still get their turn. The error code keeps is_directory from throwing on a
    // directory that cannot be examined.
    if (dir.is_absolute() && dir != HomeDirectory() && fs::is_directory(dir, ec)) return dir;
  }
  const fs::path downloads = HomeDirectory() / "Downloads";
  if (fs::is_directory(downloads, ec)) return downloads;
  return std::nullopt;
}

// DriveMapSetting joins the drives with ';', so one inside a path would split the entry in two.
// ParseSettings refuses it as well; testing here stops Init and LayOutDemo before they write
// settings that could not be read back.
void CheckHostDirectory(const fs::path& dir, std::string_view what) {
  if (dir.string().find(';') != std::string::npos) {
    throw UserError(std::string(what) + " " + dir.string() +
                    " has a ';' in its path, which the drive map cannot carry; use another "
                    "directory");
  }
}

// The era and the owner must have passed CheckedText, as a line break in either would start a new
// line in the file. The text is written in UTF-8, while the length limits were measured in
// Shift-JIS.
std::string RavMainIni(const std::string& era, int year, const std::string& owner) {
  return "; The stand-in main program's settings: the fiscal era and year and the\n"
         "; owner's name it hands to the programs. UTF-8 or Shift-JIS.\n"
         "era=" +
         era + "\nyear=" + std::to_string(year) + "\nowner=" + owner + "\n";
}

// ---------------------------------------------------------------------------
// Doctor

class Report {
 public:
  // Keeps a reference to the stream, which must outlive the report. Only Problem raises the count
  // that Doctor returns; notes and good results are printed and leave it alone.
  explicit Report(std::ostream& out) : out_(out) {}
  void Problem(const std::string& text) {
    out_ << "  problem: " << text << '\n';
    ++problems_;
  }
  void Note(const std::string& text) { out_ << "  note: " << text << '\n'; }
  void Ok(const std::string& text) { out_ << "  ok: " << text << '\n'; }
  int problems() const { return problems_; }

 private:
  std::ostream& out_;
  int problems_ = 0;
};

// Compares the directories themselves, not their spelling, so a path through a symbolic link still
// matches. If the comparison fails, for instance because neither path exists, the answer is no.
bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Looks at the host side alone, with the settings as read, so it works before the platform layer
// has been given the drive map.
void CheckDrives(const Package& package, const Settings& settings, const fs::path& file,
                 Report& report) {
  for (const auto& [letter, dir] : settings.drives) {
    const std::string drive = std::string(1, letter) + ": " + dir.string();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      report.Problem("drive " + drive + ": the host directory is missing; make it (mkdir -p " +
                     Quote(dir) + ") or mend the line \"" + std::string(1, letter) +
                     " = ...\" in " + file.string());
    } else if (SameDirectory(dir, package.programs)) {
      // Tested ahead of the access check because this drive is meant for reading: a user without
      // write permission on the installed programs is no problem.
      report.Ok("drive " + drive + ": the package's programs");
    } else if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
      report.Problem("drive " + drive + ": the host directory may not be written by you; " +
                     "give yourself access (chmod u+rwx " + Quote(dir) + ") or map another " +
                     "directory in " + file.string());
    } else {
      report.Ok("drive " + drive);
    }
  }
  const auto programs = settings.drives.find(kProgramDrive);
  // The programs must be on kProgramDrive itself. Having them on another letter is not enough,
  // since DriveMapSetting marks just that one read-only.
  if (programs == settings.drives.end() || !SameDirectory(programs->second, package.programs)) {
    report.Problem("no drive maps the package's programs (" + package.programs.string() +
                   "), so the links to them in " + settings.start + " lead nowhere the " +
                   "programs may go; add the line \"" + std::string(1, kProgramDrive) + " = " +
                   package.programs.string() + "\" to " + file.string());
  }
}

// Looks up the bare names through the platform layer, so UsePlatformSettings must have run and the
// start directory must be one that can be entered.
void CheckPrograms(const Package& package, const Settings& settings, Report& report) {
  for (const ProgramLink& link : kProgramLinks) {
    const std::string dosName = settings.start + "\\" + std::string(link.dosName);
    const fs::path linkPath = HostOfLaidOut(settings, dosName);
    const fs::path target = package.programs / link.installedName;
    // -n makes ln replace an existing link instead of following it, and -f removes what stands in
    // the way, so the command serves for a missing link and for a wrong one.
    const std::string mend =
        "make the link again: ln -sfn " + Quote(target) + " " + Quote(linkPath);
    // The lookup answers with the name it found, so anything other than the name asked for counts
    // as missing.
    if (plat::FindFile(link.dosName) != link.dosName) {
      report.Problem(dosName + " is missing, or leads outside the mapped drives; " + mend);
      continue;
    }
    const fs::path host = plat::HostPath(link.dosName);
    // access follows symbolic links, so this tests the program at the far end and not the link.
    if (::access(host.c_str(), X_OK) != 0) {
      report.Problem(dosName + " (" + host.string() + ") is not a program you may run; " + mend);
    } else {
      report.Ok(dosName);
    }
  }
}

void CheckDataDirectory(const fs::path& dir, Report& report) {
  struct statfs fsInfo {};
  // If the file system cannot be examined, nothing is reported here; CheckDataFile goes on to look
  // for the data file itself.
  if (::statfs(dir.c_str(), &fsInfo) != 0) return;
  const std::string_view network = NetworkFileSystem(static_cast<long>(fsInfo.f_type));
  if (!network.empty()) {
    report.Problem("the data directory " + dir.string() + " lies on a network file system (" +
                   std::string(network) + "), which the package does not support: SQLite's " +
                   "locking is not safe there and the data file may be damaged; move the data " +
                   "directory to a local disk and map it there");
  }
}

// Follows the chain the programs depend on: the settings file, the data directory it names, the
// data file in it, then that file's contents. Each step needs the one before, so the first break
// is reported and ends the check. A DosError not caught here is left to Doctor.
void CheckDataFile(Report& report) {
  rav::HandOverBlock block;
  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    const fs::path host = plat::HostPath(rav::kSettingsFile);
    report.Problem(plat::CurrentDirectory() + "\\" + std::string(rav::kSettingsFile) + " (" +
                   host.string() +
                   ") is missing: the main program finds the data directory in "
                   "it; write it again: printf 'C:\\\\RAV\\\\DATA\\\\\\r\\n1\\r\\n' > " +
                   Quote(host));
    return;
  }
  // Fills the block through ravmain's own reader, so the doctor sees the data directory as the
  // main program would.
  ravmain::FillFromShell(block);
  const std::string dataDir = sjis::ToUtf8(block.DataDirectory);
  if (block.DataDirectory.empty()) {
    report.Problem(std::string(rav::kSettingsFile) +
                   " names no data directory; its first line "
                   "is to name one, such as C:\\RAV\\DATA\\");
    return;
  }
  // The directory and the name are joined with nothing between them, so the directory has to end
  // in a backslash: "C:\RAV\DATA\" and TOU.DAT give C:\RAV\DATA\TOU.DAT. The text stays in
  // Shift-JIS for the platform calls and is converted to UTF-8 for messages.
  const std::string dosFile = block.DataDirectory + std::string(rav::kDataFileName);
  fs::path host;
  try {
    // Caught on the spot, and not left to Doctor, so that the message can point at the line of the
    // settings file that names the directory.
    host = plat::HostPath(dosFile);
  } catch (const plat::DosError& e) {
    report.Problem("the data directory " + dataDir + " named in " +
                   std::string(rav::kSettingsFile) + " cannot be reached (" + e.what() +
                   "); make the directory, or mend the first "
                   "line of " +
                   std::string(rav::kSettingsFile));
    return;
  }
  // Comes before the search for the data file, so a network directory is reported even when the
  // file is missing.
  CheckDataDirectory(host.parent_path(), report);
  if (plat::FindFile(dosFile) != dosFile) {
    report.Problem("there is no data file " + sjis::ToUtf8(dosFile) + " (" + host.string() +
                   "); put back a backup copy, or make an empty one with: toudat create " +
                   Quote(host));
    return;
  }
  const toudat::CheckResult check = toudat::CheckDataFile(host);
  for (const std::string& problem : check.problems) {
    report.Problem("the data file " + sjis::ToUtf8(dosFile) + " (" + host.string() +
                   "): " + problem);
  }
  for (const std::string& note : check.notes) {
    report.Note("the data file " + sjis::ToUtf8(dosFile) + ": " + note);
  }
  // The good result depends on Refused(), not on whether the list of problems is empty.
  if (!check.Refused()) report.Ok("the data file " + sjis::ToUtf8(dosFile));
}

void CheckTerminalAndLocale(Report& report) {
  // A C++ program starts in the "C" locale. Without this call nl_langinfo would describe that one
  // and not the locale set in the environment.
  std::setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset != "UTF-8") {
    report.Problem("the locale's character set is " + codeset +
                   ", not UTF-8: the programs "
                   "draw their screens in UTF-8; set a UTF-8 locale, e.g. export LANG=C.UTF-8");
  } else {
    report.Ok("the locale is UTF-8");
  }
  // The terminal the package would run in: the doctor's output may be piped.
  struct winsize size {};
  bool terminal = false;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    // Takes the first of the three that is a terminal and tells its size. With the output piped
    // into a pager, standard error usually still leads to the terminal. If the size request fails,
    // terminal stays false and the next one is tried.
    if (!terminal && ::isatty(fd)) terminal = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
  }
  if (!terminal) {
    report.Note(
        "not run in a terminal, so its size was not checked; the package needs one "
        "of at least 80 columns and 25 rows");
  } else if (size.ws_col < 80 || size.ws_row < 25) {
    report.Problem("the terminal is " + std::to_string(size.ws_col) + "x" +
                   std::to_string(size.ws_row) +
                   ", smaller than the 80x25 the package needs; "
                   "make the window larger");
  } else {
    report.Ok("the terminal is " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row));
  }
}

// Puts the settings where the platform layer finds them, in this process and, because execv keeps
// the environment, in the program Start turns into. Inherited values of the two variables are
// replaced, and DOSPLAT_STATE is dropped. It has to run before the platform lookups.
void UsePlatformSettings(const Settings& settings) {
  ::unsetenv("DOSPLAT_STATE");
  ::setenv("DOSPLAT_DRIVES", DriveMapSetting(settings).c_str(), 1);
  ::setenv("DOSPLAT_START", settings.start.c_str(), 1);
}

}  // namespace

std::optional<int> YearOfEra(const std::string& text) {
  int year = 0;
  std::size_t used = 0;
  try {
    // stoi stops at the first character that is no digit and reports how far it got. "7x" gives 7
    // with 1 of 2 characters used, and is refused below. Text without a number, or one too large
    // for an int, throws instead and ends the same way.
    year = std::stoi(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() || year < 1 || year > 99) return std::nullopt;
  return year;
}

// There is no fallback to the user database: an unset, empty or relative HOME is an error, because
// the default locations are built on it.
fs::path HomeDirectory() {
  fs::path home = Env("HOME");
  if (home.is_absolute()) return home;
  throw UserError("HOME is not set to an absolute directory; set it (export HOME=/home/you)");
}

fs::path DefaultSettingsFile() {
  return BaseDirectory("XDG_CONFIG_HOME", ".config") / "rav" / "rav.conf";
}
fs::path DefaultInstallation() { return BaseDirectory("XDG_DATA_HOME", ".local/share") / "rav"; }
// What lies here may be lost at any time: LayOutDemo deletes the drives below it before each new
// demo.
fs::path DemoDirectory() { return BaseDirectory("XDG_CACHE_HOME", ".cache") / "rav" / "demo"; }

Package ThisPackage() {
  std::error_code ec;
  // Resolves the running program to its real file, so calling it through a symbolic link still
  // finds the package. From /usr/bin/rav the prefix is /usr, which gives /usr/lib/rav for the
  // programs and /usr/share/rav for the shared data.
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) throw UserError("cannot find where rav is installed (/proc is not mounted?)");
  const fs::path prefix = self.parent_path().parent_path();
  return {prefix / "lib" / "rav", prefix / "share" / "rav"};
}

std::string_view NetworkFileSystem(long fsType) {
  // Where the type is a signed 32-bit number, a value such as 0xFF534D42 is negative and widens to
  // 0xFFFFFFFFFF534D42. The mask cuts it back to the low 32 bits so that it meets its case. Types
  // not listed give an empty name, which callers read as not a network.
  switch (static_cast<unsigned long>(fsType) & 0xFFFFFFFFUL) {
    case 0x6969UL:
      return "NFS";
    case 0x517BUL:
      return "SMB";
    case 0xFF534D42UL:
      return "SMB (CIFS)";
    case 0xFE534D42UL:
      return "SMB 2";
    default:
      return {};
  }
}

// Either returns complete settings, with a start directory on a mapped drive, or throws at the
// first fault found. The file name is used for messages only.
Settings ParseSettings(std::string_view text, const std::string& fileName) {
  Settings settings;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line feed; it then runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so the number in a message matches what
    // an editor shows.
    ++number;
    line = Trim(line);
    // Whole lines only: a host directory may hold a '#'.
    if (line.empty() || line.front() == '#') continue;
    const std::string where = fileName + ", line " + std::to_string(number) + ": ";
    // The first '=' divides the line, so a host directory may contain others.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw UserError(where + "\"" + std::string(line) + "\" is not a setting; write " +
                      "\"L = /host/directory\" or \"start = C:\\DIR\"");
    }
    const std::string key(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    if (key == "start") {
      // Tests for a letter and a colon only; whether the directory exists shows when the platform
      // layer enters it.
      if (value.size() < 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
          value[1] != ':') {
        throw UserError(where + "the start directory \"" + value + "\" is no DOS directory; " +
                        "write one such as start = C:\\RAV");
      }
      settings.start = value;
      // Only the drive letter is raised, to match the keys of the map: c:\rav becomes C:\rav. A
      // second start line replaces the first, whereas a second line for a drive is refused.
      settings.start[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    } else if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      const fs::path dir = value;
      if (!dir.is_absolute()) {
        throw UserError(where + "drive " + std::string(1, letter) + ": \"" + value +
                        "\" is not an absolute host directory; write the whole path, "
                        "starting with /");
      }
      if (value.find(';') != std::string::npos) {
        throw UserError(where + "drive " + std::string(1, letter) +
                        ": the drive map cannot "
                        "carry a ';' in a host directory; use another directory");
      }
      // emplace leaves an existing entry alone and says so, which exposes a letter mapped twice.
      // Letters are raised first, so "c" and "C" collide.
      if (!settings.drives.emplace(letter, dir.lexically_normal()).second) {
        throw UserError(where + "drive " + std::string(1, letter) + ": is mapped twice; keep " +
                        "one of the lines");
      }
    } else {
      throw UserError(where + "\"" + key + "\" is not a setting; the settings are the drive " +
                      "letters A to Z and start");
    }
  }
  // An accepted start value has at least two characters, so empty means there was no such line.
  // This has to come before the look at start[0] below.
  if (settings.start.empty()) {
    throw UserError(fileName + ": no start directory; add a line such as start = C:\\RAV");
  }
  // Checked after the last line, so the start line may stand above the drive it refers to.
  if (!settings.drives.contains(settings.start[0])) {
    throw UserError(fileName + ": the start directory " + settings.start + " lies on drive " +
                    std::string(1, settings.start[0]) + ":, which no line maps; add a line " +
                    std::string(1, settings.start[0]) + " = /host/directory");
  }
  return settings;
}

Settings ReadSettings(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Tells a missing file from one that cannot be opened, as the user has to do something
    // different in each case.
    if (!fs::exists(file, ec)) {
      throw UserError("there is no settings file " + file.string() +
                      "; make an installation with `rav init`, or name the settings of "
                      "another with --config FILE");
    }
    throw UserError("cannot read the settings file " + file.string() +
                    "; give yourself read access to it");
  }
  std::ostringstream text;
  // An empty file leaves the text empty, and ParseSettings then complains about the missing start
  // directory.
  text << in.rdbuf();
  return ParseSettings(text.str(), file.string());
}

// Writes the form that ParseSettings reads: the explanations are whole lines starting with '#',
// since a '#' later in a line would become part of the value.
std::string SettingsText(const Settings& settings) {
  std::string text =
      "# Settings of an installation of the RAV farm bookkeeping package, read by\n"
      "# `rav` (see rav(1)). Written by `rav init`; you may edit it.\n"
      "#\n"
      "#   L = /host/directory   the DOS drive L: is that host directory\n"
      "#   start = C:\\RAV        the DOS directory the package starts in\n"
      "#\n"
      "# A: holds the bank-statement download files (.API) you save from the bank.\n"
      "# C: holds C:\\RAV: RAV.DER, RAVMAIN.INI, the data directory C:\\RAV\\DATA\\\n"
      "#    with the data file TOU.DAT, and RAV.EXE, STMTIMP.EXE and STARTCHK.EXE,\n"
      "#    links to the installed programs.\n"
      "# Z: the installed programs (read-only), where those links lead.\n"
      "# `rav doctor` checks the installation.\n\n";
  for (const auto& [letter, dir] : settings.drives) {
    text += std::string(1, letter) + " = " + dir.string() + "\n";
  }
  return text + "start = " + settings.start + "\n";
}

// Joins the drives into one line for DOSPLAT_DRIVES. With A on /home/u/Save and the programs on Z
// in /usr/lib/rav, the result is "A=/home/u/Save;Z:ro=/usr/lib/rav".
std::string DriveMapSetting(const Settings& settings) {
  std::string map;
  for (const auto& [letter, dir] : settings.drives) {
    // The programs' drive is read-only by rule, whatever the host allows.
    map += (map.empty() ? "" : ";") + std::string(1, letter) +
           (letter == kProgramDrive ? ":ro=" : "=") + dir.string();
  }
  return map;
}

// Checks and questions come before the first directory is made, so a refused value leaves the disk
// as it was. The settings file is written last, after the installation it describes is complete.
void Init(const Package& package, InitOptions options, bool interactive, std::istream& in,
          std::ostream& out) {
  RequirePrograms(package);
  const fs::path settingsFile =
      fs::absolute(options.settingsFile.empty() ? DefaultSettingsFile() : options.settingsFile);
  const fs::path dir =
      fs::absolute(options.directory.empty() ? DefaultInstallation() : options.directory)
          .lexically_normal();
  std::error_code ec;
  if (fs::exists(settingsFile, ec)) {
    throw UserError("the settings file " + settingsFile.string() +
                    " exists already, and rav "
                    "init never overwrites one; start that installation with `rav`, check it "
                    "with `rav doctor`, or make another one with `rav init DIR --config FILE`");
  }
  // Also protects existing data from the clean-up below, which deletes this very directory when a
  // step fails.
  if (fs::exists(dir / "C", ec)) {
    throw UserError(dir.string() + " holds an installation already (" + (dir / "C").string() +
                    "), and rav init never overwrites one; give another directory, or move "
                    "that one away first");
  }
  CheckHostDirectory(dir, "the installation's directory");

  fs::path downloads;
  bool ownDownloads = false;
  // A folder named by the caller must exist already and is not created. Without one, the user's
  // own download folder is taken, and failing that a directory A inside the installation, which
  // Init makes itself.
  if (options.downloads) {
    downloads = fs::absolute(*options.downloads).lexically_normal();
    if (!fs::is_directory(downloads, ec)) {
      throw UserError("the downloads folder " + downloads.string() +
                      " does not exist; make "
                      "it (mkdir -p " +
                      Quote(downloads) + ") or give another with --downloads");
    }
  } else if (auto found = UsersDownloads()) {
    downloads = *found;
  } else {
    downloads = dir / "A";
    ownDownloads = true;
  }
  CheckHostDirectory(downloads, "the downloads folder");

  const std::string defaultEra = "令和";
  const int defaultYear = YearOfToday();
  std::string era = options.era.value_or(defaultEra);
  // Kept as text so that an option, the default and a typed answer all go through the same
  // ParseYear.
  std::string year = options.year ? std::to_string(*options.year) : std::to_string(defaultYear);
  std::string owner = options.owner.value_or("");
  const auto checkEra = [](const std::string& text) { CheckedText("era", text, 4); };
  const auto checkYear = [](const std::string& text) { ParseYear(text); };
  // 16 bytes are 8 full-width characters. An empty name passes and is shown as "(none)" in the
  // summary.
  const auto checkOwner = [](const std::string& text) { CheckedText("owner's name", text, 16); };
  if (interactive) {
    // Values given as options are not asked for again.
    if (!options.era) era = Ask(in, out, "Fiscal era (年号)", defaultEra, checkEra);
    if (!options.year) year = Ask(in, out, "Fiscal year of the era (年度)", year, checkYear);
    if (!options.owner) owner = Ask(in, out, "Owner's name (経営主)", owner, checkOwner);
  }
  // Checked here once more because options, defaults and the fallback Ask returns at the end of
  // input have not been through a check.
  checkEra(era);
  checkOwner(owner);
  const int fiscalYear = ParseYear(year);

  Settings settings;
  settings.drives['A'] = downloads;
  settings.drives['C'] = dir / "C";
  settings.drives[kProgramDrive] = package.programs;
  settings.start = std::string(kStartDirectory);
  const fs::path ravDir = HostOfLaidOut(settings, kStartDirectory);
  try {
    if (ownDownloads) MakeDirectories(downloads);
    MakeDirectories(ravDir / "DATA");
    // The first line names the data directory with its closing backslash, which CheckDataFile
    // relies on when it appends the file name. Lines end in CR LF.
    WriteNewFile(ravDir / std::string(rav::kSettingsFile), "C:\\RAV\\DATA\\\r\n1\r\n");
    WriteNewFile(ravDir / std::string(ravmain::kSettingsFile), RavMainIni(era, fiscalYear, owner));
    LinkPrograms(package, ravDir);
    toudat::CreateDataFile(ravDir / "DATA" / std::string(rav::kDataFileName));
    MakeDirectories(settingsFile.parent_path());
    WriteNewFile(settingsFile, SettingsText(settings));
  } catch (...) {
    // Nothing half made stays behind: the next rav init starts afresh.
    fs::remove_all(dir / "C", ec);
    throw;
  }
  out << "Made an installation in " << dir.string() << ":\n"
      << "  drive A: " << downloads.string() << "\n"
      << "           save the bank's download files (.API) here"
      << (ownDownloads ? " (no download folder was found; --downloads names one)" : "") << "\n"
      << "  drive C: " << (dir / "C").string() << "\n"
      << "           C:\\RAV, and the data file C:\\RAV\\DATA\\TOU.DAT\n"
      << "  fiscal year " << era << fiscalYear << ", owner " << (owner.empty() ? "(none)" : owner)
      << " (RAVMAIN.INI in C:\\RAV)\n"
      << "Settings: " << settingsFile.string() << "\n"
      << "Check it with `rav doctor`; start the package with `rav`.\n";
}

// Builds the demo afresh from the package's sample, so changes made in an earlier demo are lost.
// Returns the settings file to start it with.
fs::path LayOutDemo(const Package& package, bool leftover) {
  RequirePrograms(package);
  const fs::path sample = package.share / "demo";
  std::error_code ec;
  if (!fs::is_directory(sample / "C", ec)) {
    throw UserError("the demo's sample data is missing from " + sample.string() +
                    "; install the package again");
  }
  const fs::path demo = DemoDirectory();
  CheckHostDirectory(demo, "the demo's directory");
  const fs::path drives = demo / "drives";
  // Removes the links to the programs but does not follow them, so the installed programs stay.
  // Drives that do not exist are no error, which covers the first demo.
  fs::remove_all(drives, ec);
  if (ec) {
    throw UserError("cannot remove the last demo in " + drives.string() + ": " + ec.message() +
                    "; remove it yourself (rm -rf " + Quote(drives) + ")");
  }
  MakeDirectories(drives);
  // As the target directory exists, the contents of the sample are copied into it: demo/C in the
  // package becomes drives/C.
  fs::copy(sample, drives, fs::copy_options::recursive, ec);
  if (ec) {
    throw UserError("cannot copy the demo's data to " + drives.string() + ": " + ec.message() +
                    "; make room in " + demo.string());
  }
  // The copies are the user's own: writable, whatever the package's were.
  for (const auto& entry : fs::recursive_directory_iterator(drives)) {
    // Runs before LinkPrograms on purpose: permissions follows symbolic links, so with the links
    // in place it would reach for the installed programs.
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  }
  Settings settings;
  for (const char letter : {'A', 'B', 'C'}) {
    settings.drives[letter] = drives / std::string(1, letter);
  }
  settings.drives[kProgramDrive] = package.programs;
  settings.start = std::string(kStartDirectory);
  const fs::path ravDir = HostOfLaidOut(settings, kStartDirectory);
  LinkPrograms(package, ravDir);
  if (leftover) {
    // The two indexes are added to the demo's copy of the data file, not to the package's sample.
    for (const char* index : {"TUKIDX", "kodidx"}) {
      toudat::AddIndex(ravDir / "DATA" / std::string(rav::kDataFileName), index);
    }
  }
  fs::path settingsFile = demo / "rav.conf";
  // WriteNewFile refuses an existing file, so the settings of the last demo must go first. The
  // error code covers the case that there are none.
  fs::remove(settingsFile, ec);
  WriteNewFile(settingsFile, SettingsText(settings));
  return settingsFile;
}

// Does not return when it succeeds, because execv replaces this process with the program. It comes
// back to the caller only by throwing.
void Start(const Settings& settings) {
  UsePlatformSettings(settings);
  const std::string program = "RAV.EXE";
  std::string found;
  fs::path host;
  try {
    found = plat::FindFile(program);
    // The host path is asked for only when the program was found; otherwise host stays empty and
    // the test below throws before it is used.
    if (found == program) host = plat::HostPath(program);
  } catch (const plat::DosError& e) {
    throw UserError("the start directory " + settings.start + " cannot be used (" + e.what() +
                    "); run `rav doctor` to see what to mend");
  }
  if (found != program) {
    throw UserError(settings.start + "\\" + program +
                    " is missing, or leads outside the "
                    "mapped drives; run `rav doctor` to see what to mend");
  }
  // A non-empty DOSPLAT_KEYS lifts the need for a terminal. Without it, both input and output must
  // be one.
  if (Env("DOSPLAT_KEYS").empty() && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))) {
    throw UserError(
        "the package runs in a terminal, and this is none; start rav in a "
        "terminal window of at least 80 columns and 25 rows");
  }
  const std::string path = host.string();
  // execv wants pointers to non-const characters but does not change them, hence the cast. The
  // string they point into is a local that lives until the call.
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  // Reached only when execv has failed, and errno then holds the reason.
  throw UserError("cannot start " + path + ": " + ErrnoText(errno) +
                  "; run `rav doctor` to see what to mend");
}

// Reports as much as it can in one run: a failed stage skips the stages that depend on it and no
// others. The result is the number of problems, 0 for a sound installation.
int Doctor(const Package& package, const fs::path& settingsFile, std::ostream& out) {
  Report report(out);
  out << "Checking the installation of " << settingsFile.string() << "\n";
  for (const std::string& missing : MissingPrograms(package)) report.Problem(missing);
  std::optional<Settings> settings;
  try {
    settings = ReadSettings(settingsFile);
  } catch (const UserError& e) {
    // Unreadable or faulty settings become one problem, and settings stays empty, which skips the
    // drives, programs and data file.
    report.Problem(e.what());
  }
  if (settings) {
    CheckDrives(package, *settings, settingsFile, report);
    UsePlatformSettings(*settings);
    try {
      // Both calls are made for the exception they may raise, not for their results: they show
      // whether the start directory can be used before the other checks rely on it.
      plat::CurrentDirectory();
      plat::FindFile(rav::kSettingsFile);
    } catch (const plat::DosError& e) {
      report.Problem("the start directory " + settings->start + " cannot be entered (" + e.what() +
                     "); make it, or mend the line \"start = ...\" in " + settingsFile.string());
      // Dropping the settings skips the program and data checks, which look in the same directory
      // and would fail for the same reason.
      settings.reset();
    }
  }
  if (settings) {
    CheckPrograms(package, *settings, report);
    try {
      CheckDataFile(report);
    } catch (const plat::DosError& e) {
      report.Problem(std::string("reading RAV.DER and the data file failed (") + e.what() +
                     "); mend what the message names");
    }
  }
  // Needs no settings, so it runs even when they could not be read.
  CheckTerminalAndLocale(report);
  if (report.problems() == 0) {
    out << "All is well.\n";
  } else {
    out << report.problems() << (report.problems() == 1 ? " problem" : " problems")
        << " found; mend " << (report.problems() == 1 ? "it" : "them")
        << " and run `rav doctor` again.\n";
  }
  return report.problems();
}

}  // namespace ravcmd
