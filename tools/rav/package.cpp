// The installed package and the pieces of an installation every part of
// rav lays out or looks at.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/text/words.h"
#include "tools/rav/parts.h"

namespace ravcmd {

// Finds the installed programs and the user's directories, and does the path, file and link work
// that laying out an installation needs. ThisPackage works out where the programs lie;
// RequirePrograms tests them before Init makes anything, and LinkPrograms later links them into
// the new installation. UsePlatformSettings hands the settings on through environment variables.
// Failed system calls are mostly turned into a UserError with the system's reason. An unset
// variable and an empty one look the same to callers of Env.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// A relative setting is passed over, as it would mean another place in each working directory:
// XDG_CONFIG_HOME=conf gives ~/.config. An unset one is an empty path, which is not absolute
// either.
fs::path BaseDirectory(const char* setting, const fs::path& belowHome) {
  fs::path set = Env(setting);
  if (set.is_absolute()) return set;
  return HomeDirectory() / belowHome;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Visible(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
    // negative and count as below 0x20. They pass unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      // The high half of the byte, then the low half: a newline, 0x0A, gives the digits 0 and a,
      // shown as \x0a.
      shown += "\\x";
      shown += kHex[u >> 4];
      shown += kHex[u & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string ErrnoText(int number) {
  return std::error_code(number, std::generic_category()).message();
}

// Testing for the file and making it are one call, so nothing can slip in between, and an existing
// file fails with its content untouched. The umask can still take bits from 0600, which is why
// init sets the mode again afterwards.
void WriteNewFile(const fs::path& file, std::string_view text) {
  // Readable by its owner only: settings and the books are nobody else's.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw UserError(words::Say("cannot write %s: %s; make sure its directory may be written",
                               {file.string(), ErrnoText(errno)}));
  }
  std::size_t done = 0;
  // One write may take only a part: of 100 bytes with 60 taken, the next round sends the 40 from
  // offset 60. An empty text leaves an empty file.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // Kept before close, which may set errno anew and hide why the write failed.
      const int e = errno;
      ::close(fd);
      throw UserError(words::Say("cannot write %s: %s; make room on the disk and try again",
                                 {file.string(), ErrnoText(e)}));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (::close(fd) != 0) {
    throw UserError(words::Say("cannot write %s: %s; make room on the disk and try again",
                               {file.string(), ErrnoText(errno)}));
  }
}

// A directory that exists already is no error here, and the umask decides the mode of new ones,
// unlike init's MakeDirectory.
void MakeDirectories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    throw UserError(
        words::Say("cannot make the directory %s: %s; make sure its parent may be "
                   "written",
                   {dir.string(), ec.message()}));
  }
}

void CheckHostDirectory(const fs::path& dir, std::string_view what) {
  const std::string problem = HostPathProblem(dir.string());
  if (!problem.empty()) {
    throw UserError(words::Say("%s \"%s\" cannot be a drive: %s; use another directory",
                               {what, Visible(dir.string()), problem}));
  }
}

bool HoldsTheHome(const fs::path& dir) {
  const fs::path home = fs::path(Env("HOME")).lexically_normal();
  const fs::path d = dir.lexically_normal();
  // Normalizing keeps a trailing slash, so "/home/u/" would not equal "/home/u" without this. The
  // root stays "/".
  const auto strip = [](const fs::path& p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  const std::string h = strip(home);
  const std::string s = strip(d);
  // With the home /home/u, both /home/u and /home match; /home/u/Downloads does not. The added
  // slash keeps /ho from matching, and "/" needs its own test because it would become "//".
  return s == h || s == "/" || h.starts_with(s + "/");
}

// dosDir must begin with a drive letter and a colon. A letter without a drive makes at() throw
// std::out_of_range, not UserError.
fs::path HostOfLaidOut(const Settings& settings, std::string_view dosDir) {
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosDir[0])));
  fs::path host = settings.drives.at(letter);
  std::string rest(dosDir.substr(2));
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    // Empty parts are skipped: for C:\RAV on /i/C, the leading backslash adds nothing and RAV
    // gives /i/C/RAV.
    if (end > start) host /= rest.substr(start, end - start);
    start = end + 1;
  }
  return host;
}

// programDir must exist and hold none of these names yet. A failure leaves the links already made
// to the caller; Init removes them with its C folder.
void LinkPrograms(const Package& package, const fs::path& programDir) {
  for (const ProgramLink& link : kProgramLinks) {
    std::error_code ec;
    fs::create_symlink(package.programs / link.installedName, programDir / link.dosName, ec);
    if (ec) {
      throw UserError(
          words::Say("cannot link %s to the program %s: %s; the installation's "
                     "directory must lie on a file system that holds symbolic links",
                     {(programDir / link.dosName).string(),
                      (package.programs / link.installedName).string(), ec.message()}));
    }
  }
}

std::vector<std::string> MissingPrograms(const Package& package) {
  std::vector<std::string> missing;
  for (const ProgramLink& link : kProgramLinks) {
    const fs::path program = package.programs / link.installedName;
    // Fails for a program that is absent and for one this user may not execute; both are reported
    // as missing.
    if (::access(program.c_str(), X_OK) != 0) {
      missing.push_back(
          words::Say("the package's program %s is missing; install the package "
                     "again (apt install --reinstall rav, or cmake --install)",
                     {program.string()}));
    }
  }
  return missing;
}

void RequirePrograms(const Package& package) {
  const std::vector<std::string> missing = MissingPrograms(package);
  if (!missing.empty()) throw UserError(missing.front());
}

// Changes this process's own environment, so it must run before the programs that are to inherit
// it are started. setenv copies its strings, so the temporary drive map may go at once.
void UsePlatformSettings(const Settings& settings) {
  ::unsetenv("DOSPLAT_STATE");
  ::setenv("DOSPLAT_DRIVES", DriveMapSetting(settings).c_str(), 1);
  ::setenv("DOSPLAT_START", settings.start.c_str(), 1);
  // The programs' screens exactly as laid out, without additions.
  if (settings.plain) ::setenv("RAV_PLAIN", "1", 1);
  // The environment's own setting, where there is one, holds over the file's.
  if (!settings.ambiguousWidth.empty()) {
    ::setenv("DOSPLAT_AMBIGUOUS_WIDTH", settings.ambiguousWidth.c_str(), 0);
  }
}

Package ThisPackage() {
  std::error_code ec;
  // Symbolic links are resolved, so a link to rav elsewhere still leads to the real installation:
  // /usr/bin/rav gives the prefix /usr and the programs in /usr/libexec/rav.
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) throw UserError(words::Tr("cannot find where rav is installed (/proc is not mounted?)"));
  const fs::path prefix = self.parent_path().parent_path();
  return {prefix / "libexec" / "rav", prefix / "share" / "rav"};
}

}  // namespace ravcmd
