// rav demo and rav start: the demo installation laid out afresh, and the
// package started on an installation.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "shared/genkin.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {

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
  fs::remove_all(drives, ec);
  if (ec) {
    throw UserError("cannot remove the last demo in " + drives.string() + ": " + ec.message() +
                    "; remove it yourself (rm -rf " + Quote(drives) + ")");
  }
  MakeDirectories(drives);
  fs::copy(sample, drives, fs::copy_options::recursive, ec);
  if (ec) {
    throw UserError("cannot copy the demo's data to " + drives.string() + ": " + ec.message() +
                    "; make room in " + demo.string());
  }
  // The copies are the user's own: writable, whatever the package's were.
  for (const auto& entry : fs::recursive_directory_iterator(drives)) {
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
    for (const char* index : {"TUKIDX", "kodidx"}) {
      toudat::AddIndex(ravDir / "DATA" / std::string(rav::kDataFileName), index);
    }
  }
  fs::path settingsFile = demo / "rav.conf";
  fs::remove(settingsFile, ec);
  WriteNewFile(settingsFile, SettingsText(settings));
  return settingsFile;
}

void Start(const Settings& settings) {
  UsePlatformSettings(settings);
  const std::string program = "RAV.EXE";
  std::string found;
  fs::path host;
  try {
    found = plat::FindFile(program);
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
  if (Env("DOSPLAT_KEYS").empty() && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))) {
    throw UserError(
        "the package runs in a terminal, and this is none; start rav in a "
        "terminal window of at least 80 columns and 25 rows");
  }
  const std::string path = host.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  throw UserError("cannot start " + path + ": " + ErrnoText(errno) +
                  "; run `rav doctor` to see what to mend");
}

}  // namespace ravcmd
