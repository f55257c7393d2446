// rav doctor: what is wrong with an installation and what to do about it.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/console/function_keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/terminal/host_terminal.h"
#include "platform/text/sjis.h"
#include "platform/text/words.h"
#include "shared/genkin.h"
#include "tools/common/common.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {
namespace {

// The text channel RAV.DER is read on.
constexpr int kSettingsChannel = 1;

// Writes each finding as it is made and counts the problems alone: notes and ok lines do not
// change the doctor's result. The stream is held by reference and must outlive the report.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void Problem(const std::string& text) {
    out_ << words::Say("  problem: %s", {text}) << '\n';
    ++problems_;
  }
  void Note(const std::string& text) { out_ << words::Say("  note: %s", {text}) << '\n'; }
  void Ok(const std::string& text) { out_ << words::Say("  ok: %s", {text}) << '\n'; }
  int problems() const { return problems_; }

 private:
  std::ostream& out_;
  int problems_ = 0;
};

bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Compares the directories themselves and not their spelling, so a path through a symbolic link
  // counts as the same. An error, such as a path that does not exist, gives false.
  return fs::equivalent(a, b, ec);
}

// The order of the branches matters. A missing directory comes first, since the later tests need
// one; the package's programs come before the access test, since nobody has to be able to write
// there. Each drive gets one line, for the first branch that fits.
void CheckDrives(const Package& package, const Settings& settings, const fs::path& file,
                 Report& report) {
  for (const auto& [letter, dir] : settings.drives) {
    const std::string drive = std::string(1, letter) + ": " + dir.string();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      report.Problem(
          words::Say("drive %s: the host directory is missing; make it (mkdir -p %s) "
                     "or mend the line \"%s = ...\" in %s",
                     {drive, Quote(dir), std::string(1, letter), file.string()}));
    } else if (SameDirectory(dir, package.programs)) {
      report.Ok(words::Say("drive %s: the package's programs", {drive}));
    } else if (HoldsTheHome(dir)) {
      report.Problem(
          words::Say("drive %s: the host directory is your home directory or holds "
                     "it, which hands the programs every file of yours; map a folder "
                     "of its own in %s",
                     {drive, file.string()}));
    } else if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
      // Search permission (x) is asked for too: without it the names in a directory may be listed
      // but its files not opened.
      report.Problem(
          words::Say("drive %s: the host directory may not be written by you; give "
                     "yourself access (chmod u+rwx %s) or map another directory in %s",
                     {drive, Quote(dir), file.string()}));
    } else {
      report.Ok(words::Say("drive %s", {drive}));
    }
  }
  const auto programs = settings.drives.find(kProgramDrive);
  // A program drive that is not mapped and one mapped to some other directory are the same
  // problem, with the same line to add.
  if (programs == settings.drives.end() || !SameDirectory(programs->second, package.programs)) {
    report.Problem(
        words::Say("no drive maps the package's programs (%s), so the links to them "
                   "in %s lead nowhere the programs may go; add the line \"%s = %s\" "
                   "to %s",
                   {package.programs.string(), settings.start, std::string(1, kProgramDrive),
                    package.programs.string(), file.string()}));
  }
}

// The file chooser lists the drives from A: up to the first one that is not
// mapped: a gap below the start drive hides it and every drive after it.
void CheckDriveLetters(const Settings& settings, const fs::path& file, Report& report) {
  // With a start directory on C: this looks at A: and B:. The start drive itself is not looked at
  // here.
  for (char letter = 'A'; letter < settings.start[0]; ++letter) {
    if (!settings.drives.contains(letter)) {
      const std::string drive(1, letter);
      report.Problem(
          words::Say("drive %1$s: is not mapped, so the file chooser, which lists the "
                     "drives from A: up to the first one missing, never offers %2$s: "
                     "and the drives after it; add a line \"%1$s = /host/directory\" "
                     "to %3$s",
                     {drive, std::string(1, settings.start[0]), file.string()}));
    }
  }
}

// Looks at the last four bytes only, in any case: "ja0504.Api" counts, "ja0504.api.part" does not.
bool IsDownloadFile(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // The cast to unsigned char is needed because toupper is undefined for negative values, and the
  // bytes of a UTF-8 name may be negative as char.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".API";
}

// The download files (.API) of a directory, counted up to a bound.
int DownloadFiles(const fs::path& dir) {
  // Bounds the entries looked at, not the files found, so a huge folder cannot hold the doctor up.
  // A directory that cannot be opened counts as 0.
  constexpr int kLookAt = 10000;
  int found = 0;
  int seen = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end && seen < kLookAt;
       it.increment(ec), ++seen) {
    // An error on one entry does not end the loop, because the increment that follows sets ec
    // anew.
    if (IsDownloadFile(it->path()) && it->is_regular_file(ec)) ++found;
  }
  return found;
}

// Drive A: without a download file while the desktop's download folder,
// another folder, holds some: the browser saves the bank's files there, and
// the importer never finds them.
void CheckDownloads(const Settings& settings, const fs::path& file, Report& report) {
  const auto a = settings.drives.find('A');
  if (a == settings.drives.end()) return;
  fs::path desktop;
  try {
    // A UserError means that no download folder is known, so there is nothing to compare and
    // nothing is reported.
    desktop = DesktopDownloads();
  } catch (const UserError&) {
    return;
  }
  std::error_code ec;
  // If A: is already mapped on that folder, even through a link, the browser and the importer meet
  // there.
  if (!fs::is_directory(desktop, ec) || SameDirectory(desktop, a->second)) return;
  // A single file on A: is enough to stay silent: files do reach the drive, whatever else lies in
  // the desktop's folder.
  if (DownloadFiles(a->second) > 0) return;
  const int waiting = DownloadFiles(desktop);
  if (waiting == 0) return;
  // SayCount takes the first text for one file and the second for more. The places are numbered
  // because the folder is named twice.
  report.Problem(words::SayCount(
      "drive A: %1$s holds no download file (.API), but the desktop's download folder %2$s "
      "holds %3$s; save the bank's files to drive A:, or map A: on that folder (the line "
      "\"A = %2$s\" in %4$s)",
      "drive A: %1$s holds no download file (.API), but the desktop's download folder %2$s "
      "holds %3$s of them; save the bank's files to drive A:, or map A: on that folder (the "
      "line \"A = %2$s\" in %4$s)",
      waiting, {a->second.string(), desktop.string(), std::to_string(waiting), file.string()}));
}

// The books are private: no other user may read the installation's C:\RAV,
// its data directory or a file in them (TOU.DAT, the import record, the
// settings of the main program).
void CheckPrivate(const Settings& settings, Report& report) {
  const fs::path ravDir = HostOfLaidOut(settings, kStartDirectory);
  // The drive's root, C:\RAV and its DATA are tested themselves, then the files lying directly in
  // the last two, up to 1000 entries each. Folders below them are not entered.
  std::vector<fs::path> paths = {settings.drives.at(settings.start[0]), ravDir, ravDir / "DATA"};
  for (const fs::path& dir : {ravDir, ravDir / "DATA"}) {
    std::error_code ec;
    int seen = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && seen < 1000;
         it.increment(ec), ++seen) {
      // Links are passed over: Linux gives a symbolic link mode 0777, so each would be reported
      // although the mode of its target is what counts.
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) paths.push_back(it->path());
    }
  }
  for (const fs::path& p : paths) {
    struct stat st {};
    // A path that is not there, such as a DATA that was never made, is skipped here.
    if (::lstat(p.c_str(), &st) != 0) continue;
    // For a directory, search permission counts as well: with mode 0711 others cannot list it but
    // can open a file whose name they know. For a file only reading counts, so 0644 is reported
    // and 0600 is not.
    const mode_t others =
        S_ISDIR(st.st_mode) ? (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) : (S_IRGRP | S_IROTH);
    if ((st.st_mode & others) != 0) {
      char mode[8];
      // The mask drops the file type and leaves at most four octal digits, which fit the buffer
      // with their closing zero.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      report.Problem(
          words::Say("another user can read %s (mode %s); the books are to be "
                     "private: chmod go-rwx %s",
                     {p.string(), mode, Quote(p)}));
    }
  }
}

// The programs are looked up by bare name in the current DOS directory, so the start directory
// must have been entered before this runs.
void CheckPrograms(const Package& package, const Settings& settings, Report& report) {
  for (const ProgramLink& link : kProgramLinks) {
    const std::string dosName = settings.start + "\\" + std::string(link.dosName);
    const fs::path linkPath = HostOfLaidOut(settings, dosName);
    const fs::path target = package.programs / link.installedName;
    // Made before the tests because both problems below are mended by the same command.
    const std::string mend =
        words::Say("make the link again: ln -sfn %s %s", {Quote(target), Quote(linkPath)});
    // FindFile gives the name back when it finds the file, so any other answer means the program
    // is not there for DOS.
    if (plat::FindFile(link.dosName) != link.dosName) {
      report.Problem(
          words::Say("%s is missing, or leads outside the mapped drives; %s", {dosName, mend}));
      // Without a file found there is no host path worth testing.
      continue;
    }
    const fs::path host = plat::HostPath(link.dosName);
    // Permission is tested on what the link leads to, since access follows links.
    if (::access(host.c_str(), X_OK) != 0) {
      report.Problem(
          words::Say("%s (%s) is not a program you may run; %s", {dosName, host.string(), mend}));
    } else {
      report.Ok(dosName);
    }
  }
}

void CheckDataDirectory(const fs::path& dir, Report& report) {
  struct statfs fsInfo {};
  // A directory that cannot be asked about is passed over in silence; this function reports only a
  // network file system it recognises.
  if (::statfs(dir.c_str(), &fsInfo) != 0) return;
  const std::string_view network = NetworkFileSystem(static_cast<long>(fsInfo.f_type));
  if (!network.empty()) {
    report.Problem(
        words::Say("the data directory %s lies on a network file system (%s), which "
                   "the package does not support: SQLite's locking is not safe there "
                   "and the data file may be damaged; move the data directory to a "
                   "local disk and map it there",
                   {dir.string(), network}));
  }
}

// Each step needs the one before it: the settings file, the directory it names, the host path of
// that directory, the data file, its contents. The first one missing is reported and ends the
// check, so one fault does not bring a row of others after it.
void CheckDataFile(Report& report) {
  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    const fs::path host = plat::HostPath(rav::kSettingsFile);
    report.Problem(words::Say(
        "%s (%s) is missing: the main program finds the data directory in "
        "it; write it again: %s",
        {plat::CurrentDirectory() + "\\" + std::string(rav::kSettingsFile), host.string(),
         "printf 'C:\\\\RAV\\\\DATA\\\\\\r\\n1\\r\\n' > " + Quote(host)}));
    return;
  }
  const std::string dataDirectory = ravtools::ReadDataDirectory(kSettingsChannel);
  // The UTF-8 text is for messages only. The platform's calls take the Shift-JIS bytes as they
  // were read.
  const std::string dataDir = sjis::ToUtf8(dataDirectory);
  if (dataDirectory.empty()) {
    report.Problem(
        words::Say("%s names no data directory; its first line is to name one, such "
                   "as C:\\RAV\\DATA\\",
                   {rav::kSettingsFile}));
    return;
  }
  const std::string dosFile = dataDirectory + std::string(rav::kDataFileName);
  fs::path host;
  try {
    // This can fail before the data file is even looked for, so the message speaks of the
    // directory and not of the file.
    host = plat::HostPath(dosFile);
  } catch (const plat::DosError& e) {
    report.Problem(
        words::Say("the data directory %1$s named in %2$s cannot be reached (%3$s); "
                   "make the directory, or mend the first line of %2$s",
                   {dataDir, rav::kSettingsFile, e.what()}));
    return;
  }
  // Done before the search for the data file, so that a network directory is reported even while
  // it holds none, before someone creates one there.
  CheckDataDirectory(host.parent_path(), report);
  const std::string dosFileText = sjis::ToUtf8(dosFile);
  if (plat::FindFile(dosFile) != dosFile) {
    report.Problem(
        words::Say("there is no data file %s (%s); put back a backup copy, or make an "
                   "empty one with: toudat create %s",
                   {dosFileText, host.string(), Quote(host)}));
    return;
  }
  const toudat::CheckResult check = toudat::CheckDataFile(host);
  for (const std::string& problem : check.problems) {
    report.Problem(words::Say("the data file %s (%s): %s", {dosFileText, host.string(), problem}));
  }
  for (const std::string& note : check.notes) {
    report.Note(words::Say("the data file %s: %s", {dosFileText, note}));
  }
  // Notes do not stand in the way of this line: a data file can have notes and still be ok.
  if (!check.Refused()) report.Ok(words::Say("the data file %s", {dosFileText}));
}

// The terminal type's description, and a terminal that keeps F1 or F10.
void CheckTerminalType(bool inTerminal, Report& report) {
  const std::string term = Env("TERM");
  // Started from a job with no terminal and no TERM, there is no terminal type to judge.
  if (!inTerminal && term.empty()) return;
  const auto problem = plat::terminal::TerminalTypeProblem(term);
  // The same finding counts as a problem only in a terminal. Elsewhere TERM may not be that of the
  // terminal the programs will use, so it is a note and leaves the count alone.
  if (problem && inTerminal) {
    report.Problem(*problem);
  } else if (problem) {
    report.Note(words::Say("(not run in a terminal) %s", {*problem}));
  } else {
    report.Ok(words::Say("the terminal type TERM=%s is described (terminfo)", {term}));
  }
  // TMUX is tested as well as TERM, because TERM can be set to another name inside tmux. Once the
  // width is set in the environment the advice is not needed.
  if ((!Env("TMUX").empty() || term.starts_with("screen") || term.starts_with("tmux")) &&
      Env("DOSPLAT_AMBIGUOUS_WIDTH").empty()) {
    report.Note(words::Tr(
        "in tmux or screen the programs cannot ask the terminal around it how wide it draws "
        "characters of ambiguous width; where it draws them two columns wide (xterm -cjk_width, "
        "a VTE terminal set so), add the line \"ambiguous-width = 2\" to the settings file"));
  }
  if (const auto keeper = plat::TerminalKeepingFunctionKeys()) {
    report.Note(
        words::Say("%1$s keeps F1 and F10 for itself; in the programs Ctrl-P gives F1 "
                   "and Ctrl-N gives F10, or give the keys back in its settings: %2$s",
                   {keeper->terminal, keeper->howToFree}));
  }
}

void CheckTerminalAndLocale(Report& report) {
  // A program starts in the "C" locale, so without this call nl_langinfo would not tell the user's
  // character set. The next line puts numbers back to "C", so that a decimal point stays a point.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset != "UTF-8") {
    report.Problem(
        words::Say("the locale's character set is %s, not UTF-8: the programs draw "
                   "their screens in UTF-8; set a UTF-8 locale, e.g. export "
                   "LANG=C.UTF-8",
                   {codeset}));
  } else {
    report.Ok(words::Tr("the locale is UTF-8"));
  }
  // The terminal the package would run in: the doctor's output may be piped.
  struct winsize size {};
  bool terminal = false;
  // The first of the three that is a terminal and tells its size is used. With `rav doctor | less`
  // the output is a pipe, but standard error still leads to the terminal.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    if (!terminal && ::isatty(fd)) terminal = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
  }
  // Both are 0 when no terminal was found; they are used only in the branches where one was.
  const std::string columns = std::to_string(size.ws_col);
  const std::string rows = std::to_string(size.ws_row);
  if (!terminal) {
    report.Note(
        words::Tr("not run in a terminal, so its size was not checked; the package needs one "
                  "of at least 80 columns and 25 rows"));
  } else if (size.ws_col < 80 || size.ws_row < 25) {
    // Either measure is enough: the common 80x24 is one row short and is reported.
    report.Problem(
        words::Say("the terminal is %sx%s, smaller than the 80x25 the package needs; "
                   "make the window larger",
                   {columns, rows}));
  } else {
    report.Ok(words::Say("the terminal is %sx%s", {columns, rows}));
  }
  CheckTerminalType(terminal, report);
}

}  // namespace

std::string_view NetworkFileSystem(long fsType) {
  // Keeps the low 32 bits. Where the type is a signed 32-bit number, 0xFF534D42 arrives as
  // -11317950, and widening it sets the upper bits, so it would match no case without the mask.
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
      // An empty name means no network file system from this list, and the caller then reports
      // nothing.
      return {};
  }
}

// Runs the checks from the outside in: the package, the settings, the drives, the start directory,
// then what lies in it. A failed stage leaves out those that build on it, while the terminal and
// the locale are checked in any case. The result is the number of problems, 0 when all is well.
int Doctor(const Package& package, const fs::path& settingsFile, std::ostream& out) {
  Report report(out);
  out << words::Say("Checking the installation of %s", {settingsFile.string()}) << "\n";
  for (const std::string& missing : MissingPrograms(package)) report.Problem(missing);
  std::optional<Settings> settings;
  try {
    settings = ReadSettings(settingsFile);
  } catch (const UserError& e) {
    // The settings stay empty, which skips both blocks below that need them.
    report.Problem(e.what());
  }
  if (settings) {
    CheckDrives(package, *settings, settingsFile, report);
    CheckDriveLetters(*settings, settingsFile, report);
    CheckDownloads(*settings, settingsFile, report);
    // Has to come before the first plat:: call on a DOS name, since those find their files through
    // the drives set here. The checks above work on host paths and do not need it.
    UsePlatformSettings(*settings);
    try {
      // Both calls are made only for the error they may raise; their results are not used.
      plat::CurrentDirectory();
      plat::FindFile(rav::kSettingsFile);
    } catch (const plat::DosError& e) {
      report.Problem(
          words::Say("the start directory %s cannot be entered (%s); make it, or mend "
                     "the line \"start = ...\" in %s",
                     {settings->start, e.what(), settingsFile.string()}));
      // Emptying the settings skips the next block, whose checks look files up in the start
      // directory.
      settings.reset();
    }
  }
  if (settings) {
    CheckPrograms(package, *settings, report);
    CheckPrivate(*settings, report);
    // Caught here so that a failed read becomes one more problem, and the terminal check and the
    // closing line still follow.
    try {
      CheckDataFile(report);
    } catch (const plat::DosError& e) {
      report.Problem(
          words::Say("reading RAV.DER and the data file failed (%s); mend what the "
                     "message names",
                     {e.what()}));
    }
  }
  CheckTerminalAndLocale(report);
  if (report.problems() == 0) {
    out << words::Tr("All is well.") << "\n";
  } else {
    out << words::SayCount("%s problem found; mend it and run `rav doctor` again.",
                           "%s problems found; mend them and run `rav doctor` again.",
                           report.problems(), {std::to_string(report.problems())})
        << "\n";
  }
  return report.problems();
}

}  // namespace ravcmd
