// rav doctor: what is wrong with an installation and what to do about it.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <clocale>
#include <iostream>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "tools/common/common.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {
namespace {

// The text channel RAV.DER is read on.
constexpr int kSettingsChannel = 1;

class Report {
 public:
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

bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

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
  if (programs == settings.drives.end() || !SameDirectory(programs->second, package.programs)) {
    report.Problem("no drive maps the package's programs (" + package.programs.string() +
                   "), so the links to them in " + settings.start + " lead nowhere the " +
                   "programs may go; add the line \"" + std::string(1, kProgramDrive) + " = " +
                   package.programs.string() + "\" to " + file.string());
  }
}

void CheckPrograms(const Package& package, const Settings& settings, Report& report) {
  for (const ProgramLink& link : kProgramLinks) {
    const std::string dosName = settings.start + "\\" + std::string(link.dosName);
    const fs::path linkPath = HostOfLaidOut(settings, dosName);
    const fs::path target = package.programs / link.installedName;
    const std::string mend =
        "make the link again: ln -sfn " + Quote(target) + " " + Quote(linkPath);
    if (plat::FindFile(link.dosName) != link.dosName) {
      report.Problem(dosName + " is missing, or leads outside the mapped drives; " + mend);
      continue;
    }
    const fs::path host = plat::HostPath(link.dosName);
    if (::access(host.c_str(), X_OK) != 0) {
      report.Problem(dosName + " (" + host.string() + ") is not a program you may run; " + mend);
    } else {
      report.Ok(dosName);
    }
  }
}

void CheckDataDirectory(const fs::path& dir, Report& report) {
  struct statfs fsInfo {};
  if (::statfs(dir.c_str(), &fsInfo) != 0) return;
  const std::string_view network = NetworkFileSystem(static_cast<long>(fsInfo.f_type));
  if (!network.empty()) {
    report.Problem("the data directory " + dir.string() + " lies on a network file system (" +
                   std::string(network) + "), which the package does not support: SQLite's " +
                   "locking is not safe there and the data file may be damaged; move the data " +
                   "directory to a local disk and map it there");
  }
}

void CheckDataFile(Report& report) {
  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    const fs::path host = plat::HostPath(rav::kSettingsFile);
    report.Problem(plat::CurrentDirectory() + "\\" + std::string(rav::kSettingsFile) + " (" +
                   host.string() +
                   ") is missing: the main program finds the data directory in "
                   "it; write it again: printf 'C:\\\\RAV\\\\DATA\\\\\\r\\n1\\r\\n' > " +
                   Quote(host));
    return;
  }
  const std::string dataDirectory = ravtools::ReadDataDirectory(kSettingsChannel);
  const std::string dataDir = sjis::ToUtf8(dataDirectory);
  if (dataDirectory.empty()) {
    report.Problem(std::string(rav::kSettingsFile) +
                   " names no data directory; its first line "
                   "is to name one, such as C:\\RAV\\DATA\\");
    return;
  }
  const std::string dosFile = dataDirectory + std::string(rav::kDataFileName);
  fs::path host;
  try {
    host = plat::HostPath(dosFile);
  } catch (const plat::DosError& e) {
    report.Problem("the data directory " + dataDir + " named in " +
                   std::string(rav::kSettingsFile) + " cannot be reached (" + e.what() +
                   "); make the directory, or mend the first "
                   "line of " +
                   std::string(rav::kSettingsFile));
    return;
  }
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
  if (!check.Refused()) report.Ok("the data file " + sjis::ToUtf8(dosFile));
}

void CheckTerminalAndLocale(Report& report) {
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

}  // namespace

std::string_view NetworkFileSystem(long fsType) {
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

int Doctor(const Package& package, const fs::path& settingsFile, std::ostream& out) {
  Report report(out);
  out << "Checking the installation of " << settingsFile.string() << "\n";
  for (const std::string& missing : MissingPrograms(package)) report.Problem(missing);
  std::optional<Settings> settings;
  try {
    settings = ReadSettings(settingsFile);
  } catch (const UserError& e) {
    report.Problem(e.what());
  }
  if (settings) {
    CheckDrives(package, *settings, settingsFile, report);
    UsePlatformSettings(*settings);
    try {
      plat::CurrentDirectory();
      plat::FindFile(rav::kSettingsFile);
    } catch (const plat::DosError& e) {
      report.Problem("the start directory " + settings->start + " cannot be entered (" + e.what() +
                     "); make it, or mend the line \"start = ...\" in " + settingsFile.string());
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
