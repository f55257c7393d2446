// rav demo and rav start: the demo installation laid out afresh, and the
// package started on an installation.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/terminal/host_terminal.h"
#include "platform/text/words.h"
#include "shared/genkin.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {

// Checks the programs and the sample data before it removes the last demo, so a damaged package
// leaves that demo alone. The settings file is written last, when the drives it names are in
// place.
fs::path LayOutDemo(const Package& package, bool leftover) {
  RequirePrograms(package);
  const fs::path sample = package.share / "demo";
  std::error_code ec;
  if (!fs::is_directory(sample / "C", ec)) {
    throw UserError(
        words::Say("the demo's sample data is missing from %s; install the package "
                   "again",
                   {sample.string()}));
  }
  const fs::path demo = DemoDirectory();
  CheckHostDirectory(demo, words::Tr("the demo's directory"));
  const fs::path drives = demo / "drives";
  // A demo that was never laid out is no error: remove_all reports nothing for a missing
  // directory.
  fs::remove_all(drives, ec);
  if (ec) {
    throw UserError(
        words::Say("cannot remove the last demo in %s: %s; remove it yourself (rm -rf "
                   "%s)",
                   {drives.string(), ec.message(), Quote(drives)}));
  }
  MakeDirectories(drives);
  fs::copy(sample, drives, fs::copy_options::recursive, ec);
  if (ec) {
    throw UserError(words::Say("cannot copy the demo's data to %s: %s; make room in %s",
                               {drives.string(), ec.message(), demo.string()}));
  }
  // The copies are the user's own, writable whatever the package's were,
  // and private as the books of an installation are.
  const fs::perms privateDirectory = fs::perms::owner_all;
  const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
  // The iterator below does not visit the top directory itself, so it is set here.
  fs::permissions(drives, privateDirectory, ec);
  for (const auto& entry : fs::recursive_directory_iterator(drives)) {
    // Setting permissions follows a link and would change its target, which may lie outside the
    // demo. A directory is opened up before the iterator steps into it, so one copied without
    // access can still be entered.
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), entry.is_directory() ? privateDirectory : privateFile, ec);
  }
  Settings settings;
  for (const char letter : {'A', 'B', 'C'}) {
    settings.drives[letter] = drives / std::string(1, letter);
  }
  // The programs are not copied: the drive points at the installed ones.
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
  // Must come first: the lookups below go by the drive map and start directory set here.
  UsePlatformSettings(settings);
  const std::string program = "RAV.EXE";
  std::string found;
  fs::path host;
  try {
    found = plat::FindFile(program);
    // Only an exact answer counts. Otherwise the host path stays empty, and the test after the try
    // block reports the program as missing.
    if (found == program) host = plat::HostPath(program);
  } catch (const plat::DosError& e) {
    throw UserError(
        words::Say("the start directory %s cannot be used (%s); run `rav doctor` to "
                   "see what to mend",
                   {settings.start, e.what()}));
  }
  if (found != program) {
    throw UserError(
        words::Say("%s is missing, or leads outside the mapped drives; run `rav "
                   "doctor` to see what to mend",
                   {settings.start + "\\" + program}));
  }
  // With DOSPLAT_KEYS set, neither a terminal nor a usable TERM is asked for.
  if (Env("DOSPLAT_KEYS").empty() && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))) {
    throw UserError(
        words::Tr("the package runs in a terminal, and this is none; start rav in a "
                  "terminal window of at least 80 columns and 25 rows"));
  }
  if (Env("DOSPLAT_KEYS").empty()) {
    if (const auto problem = plat::terminal::TerminalTypeProblem(Env("TERM"))) {
      throw UserError(*problem);
    }
  }
  // Kept in a variable because argv points into it until execv has taken over.
  const std::string path = host.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  // Reached only when execv failed, as on success it does not return.
  throw UserError(words::Say("cannot start %s: %s; run `rav doctor` to see what to mend",
                             {path, ErrnoText(errno)}));
}

}  // namespace ravcmd
