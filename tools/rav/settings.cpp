// The settings file rav.conf: where it lies, what it reads and how it is
// written.
//
// A drive's host directory is written as it stands, one line each. A path
// that a line cannot carry back exactly is refused, both where it is written
// where it is written: a control character (a line end in a path would make
// a line of its own, such as another drive), a blank or tab at either end
// (the reader takes the blanks around a value for the layout of the line),
// and the ';' that separates the drives of the platform's drive map. The
// reader refuses a control character in a line and a ';' in a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/text/words.h"
#include "tools/common/common.h"
#include "tools/rav/parts.h"

namespace ravcmd {
namespace {

using ravtools::Trim;

// The cast matters where char is signed: without it a byte of a UTF-8 name such as 0xE3 would be
// negative, count as less than 0x20 and be refused. Bytes from 0x80 up pass, so paths in other
// scripts are allowed.
bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The settings file closes when it goes out of scope.
class Descriptor {
 public:
  // Takes the result of open() as it is, -1 included, so the caller can test get() after
  // construction. Copying is deleted because two copies would close the same number twice, the
  // second time perhaps a file opened since.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// An empty or relative HOME is refused rather than used: a relative one would place the
// installation and its settings under whatever directory the command happened to be started in.
fs::path HomeDirectory() {
  fs::path home = Env("HOME");
  if (home.is_absolute()) return home;
  throw UserError(
      words::Tr("HOME is not set to an absolute directory; set it (export HOME=/home/you)"));
}

fs::path DefaultSettingsFile() {
  return BaseDirectory("XDG_CONFIG_HOME", ".config") / "rav" / "rav.conf";
}
fs::path DefaultInstallation() { return BaseDirectory("XDG_DATA_HOME", ".local/share") / "rav"; }
fs::path DemoDirectory() { return BaseDirectory("XDG_CACHE_HOME", ".cache") / "rav" / "demo"; }

// The tests run in order and the first that fails gives the message, so a tab at the end is
// reported as a control character, not as a blank. An empty path yields no problem here; both
// callers test separately that the directory is absolute.
std::string HostPathProblem(std::string_view path) {
  for (const char c : path) {
    if (IsControl(c)) {
      return words::Tr("it holds a control character (such as a line end or a tab)");
    }
  }
  if (!path.empty() && (IsBlank(path.front()) || IsBlank(path.back()))) {
    return words::Tr("it begins or ends with a blank");
  }
  if (path.find(';') != std::string_view::npos) {
    return words::Tr("the drive map cannot carry a ';' in a host directory");
  }
  return {};
}

// Reads the text in one pass, line by line, and raises at the first line that does not read. What
// depends on the whole file, that a start directory is given and that its drive is mapped, is
// tested after the loop, so the lines may stand in any order.
Settings ParseSettings(std::string_view text, const std::string& fileName) {
  Settings settings;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Steps over the line end. After a last line without one this is one past the size, which ends
    // the loop just as well; a text that ends in a line end gives no extra empty line.
    start = end + 1;
    // Counts blank and comment lines too, so that the number in a message is the one an editor
    // shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);  // a DOS line end
    const std::string where = words::Say("%s, line %s: ", {fileName, std::to_string(number)});
    // Whole lines only: a host directory may hold a '#'.
    const std::string_view trimmed = Trim(line);
    // Comments are passed over before the test for control characters, so that test holds for
    // setting lines only.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    for (const char c : line) {
      // A tab is let through here because it may be layout around the key or the value. One inside
      // a value is caught later, by HostPathProblem for a drive and by the test of its own for the
      // start directory.
      if (IsControl(c) && c != '\t') {
        throw UserError(where + words::Tr("the line holds a control character; remove it"));
      }
    }
    // The first '=' divides the line, so a host directory may hold more of them: "D = /srv/a=b"
    // gives the key D and the value /srv/a=b.
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      throw UserError(where + words::Say("\"%s\" is not a setting; write \"L = /host/directory\" "
                                         "or \"start = C:\\DIR\"",
                                         {trimmed}));
    }
    const std::string key(Trim(trimmed.substr(0, eq)));
    const std::string value(Trim(trimmed.substr(eq + 1)));
    if (key == "start") {
      // A letter and a colon are all that is asked; whether the directory exists is not looked at
      // here. The size is tested first, since value[0] and value[1] are read after it.
      if (value.size() < 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
          value[1] != ':' || value.find('\t') != std::string::npos) {
        throw UserError(where + words::Say("the start directory \"%s\" is no DOS directory; "
                                           "write one such as start = C:\\RAV",
                                           {value}));
      }
      settings.start = value;
      // Upper case, because the drives are keyed by upper-case letters and the first character is
      // looked up among them after the loop.
      settings.start[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    } else if (key == "ambiguous-width") {
      if (value != "1" && value != "2" && value != "auto") {
        throw UserError(where +
                        words::Say("ambiguous-width \"%s\" is none of 1, 2 and auto", {value}));
      }
      // "auto" is kept as the empty string, the same as no line at all, so SettingsText writes no
      // line for it.
      settings.ambiguousWidth = value == "auto" ? "" : value;
    } else if (key == "plain") {
      if (value != "yes" && value != "no") {
        throw UserError(where + words::Say("plain is \"yes\" or \"no\", not \"%s\"", {value}));
      }
      settings.plain = value == "yes";
    } else if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      const std::string drive(1, letter);
      const fs::path dir = value;
      // Also catches a line with nothing after the '=', since an empty path is not absolute.
      if (!dir.is_absolute()) {
        throw UserError(where + words::Say("drive %s: \"%s\" is not an absolute host directory; "
                                           "write the whole path, starting with /",
                                           {drive, value}));
      }
      const std::string problem = HostPathProblem(value);
      if (!problem.empty()) {
        throw UserError(where + words::Say("drive %s: the host directory \"%s\" cannot be "
                                           "mapped: %s; use another directory",
                                           {drive, value, problem}));
      }
      // The path is tidied as text only, without looking at the disk: /srv/a/../b becomes /srv/b.
      // emplace leaves an existing entry alone and reports it, which is how a second line for a
      // drive is found; "c" and "C" count as the same drive.
      if (!settings.drives.emplace(letter, dir.lexically_normal()).second) {
        throw UserError(where +
                        words::Say("drive %s: is mapped twice; keep one of the lines", {drive}));
      }
    } else {
      throw UserError(where + words::Say("\"%s\" is not a setting; the settings are the drive "
                                         "letters A to Z, start, plain and ambiguous-width",
                                         {key}));
    }
  }
  // These last two messages name the file but no line, since what is wrong is a line that is not
  // there.
  if (settings.start.empty()) {
    throw UserError(
        words::Say("%s: no start directory; add a line such as start = C:\\RAV", {fileName}));
  }
  if (!settings.drives.contains(settings.start[0])) {
    const std::string drive(1, settings.start[0]);
    throw UserError(
        words::Say("%1$s: the start directory %2$s lies on drive %3$s:, which no line "
                   "maps; add a line %3$s = /host/directory",
                   {fileName, settings.start, drive}));
  }
  return settings;
}

std::string ReadSettingsText(const fs::path& file) {
  // Non-blocking, so that a FIFO put in its place cannot hold rav for ever;
  // only a regular file is read, and only up to the bound.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // errno is read while the message is built, before unwinding closes anything, so it is still
  // that of the failed open().
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      throw UserError(
          words::Say("there is no settings file %s; make an installation with `rav "
                     "init`, or name the settings of another with --config FILE",
                     {file.string()}));
    }
    throw UserError(
        words::Say("cannot read the settings file %s: %s; give yourself read access "
                   "to it",
                   {file.string(), ErrnoText(errno)}));
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file that is tested is the one that is
  // read even if the name is given to another file meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw UserError(
        words::Say("the settings file %s is not a regular file; name the settings "
                   "file of an installation with --config FILE",
                   {file.string()}));
  }
  if (st.st_size > static_cast<off_t>(kMaxSettingsBytes)) {
    throw UserError(
        words::Say("the settings file %s is larger than %s bytes, which no settings "
                   "file is; name the settings file of an installation with "
                   "--config FILE",
                   {file.string(), std::to_string(kMaxSettingsBytes)}));
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw UserError(
          words::Say("cannot read the settings file %s: %s; give yourself read "
                     "access to it",
                     {file.string(), ErrnoText(errno)}));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested again while reading, because the file may grow after its size was asked for. The text
    // can exceed the bound by less than one buffer before it is refused.
    if (text.size() > kMaxSettingsBytes) {
      throw UserError(
          words::Say("the settings file %s is larger than %s bytes, which no "
                     "settings file is; name the settings file of an installation "
                     "with --config FILE",
                     {file.string(), std::to_string(kMaxSettingsBytes)}));
    }
  }
  return text;
}

Settings ReadSettings(const fs::path& file) {
  return ParseSettings(ReadSettingsText(file), file.string());
}

// Must write only what ParseSettings reads back to the same settings; a new setting needs a line
// in both. The drives come out in letter order, as the map keeps them.
std::string SettingsText(const Settings& settings) {
  std::string text =
      "# Settings of an installation of the RAV farm bookkeeping package, read by\n"
      "# `rav` (see rav(1)). Written by `rav init`; you may edit it.\n"
      "#\n"
      "#   L = /host/directory   the DOS drive L: is that host directory\n"
      "#   start = C:\\RAV        the DOS directory the package starts in\n"
      "#   plain = yes           the screens exactly as laid out, without the notes\n"
      "#                         and hints the programs add (RAV_PLAIN=1)\n"
      "#   ambiguous-width = 2   (optional) the terminal draws characters of\n"
      "#                         ambiguous width two columns wide (1: one; auto:\n"
      "#                         asked of the terminal, as without the line)\n"
      "#\n"
      "# A: holds the bank-statement download files (.API) you save from the bank.\n"
      "# C: holds C:\\RAV: RAV.DER, RAVMAIN.INI, the data directory C:\\RAV\\DATA\\\n"
      "#    with the data file TOU.DAT, and RAV.EXE, STMTIMP.EXE and STARTCHK.EXE,\n"
      "#    links to the installed programs.\n"
      "# Z: the installed programs (read-only), where those links lead.\n"
      "# `rav doctor` checks the installation.\n\n";
  for (const auto& [letter, dir] : settings.drives) {
    // The same test the reader makes, so a path it would refuse never gets into a file. For a path
    // that is merely not absolute, the problem text in the message is empty.
    const std::string problem = HostPathProblem(dir.string());
    if (!problem.empty() || !dir.is_absolute()) {
      throw UserError(
          words::Say("drive %s: the host directory \"%s\" cannot be mapped: %s; use "
                     "another directory",
                     {std::string(1, letter), Visible(dir.string()), problem}));
    }
    text += std::string(1, letter) + " = " + dir.string() + "\n";
  }
  // A line end here would start a line of its own in the file, and a tab would be refused on
  // reading.
  for (const char c : settings.start) {
    if (IsControl(c)) throw UserError(words::Tr("the start directory holds a control character"));
  }
  // The two optional lines appear only when they differ from the default, so leaving them out
  // reads back as plain = false and an empty width.
  return text + "start = " + settings.start + "\n" + (settings.plain ? "plain = yes\n" : "") +
         (settings.ambiguousWidth.empty() ? ""
                                          : "ambiguous-width = " + settings.ambiguousWidth + "\n");
}

// Gives one string such as "A=/home/you/dl;C=/srv/rav/C;Z:ro=/usr/libexec/rav". Nothing is
// escaped, so the directories must already have passed HostPathProblem, which refuses the ';' that
// would begin another drive.
std::string DriveMapSetting(const Settings& settings) {
  std::string map;
  for (const auto& [letter, dir] : settings.drives) {
    // The programs' drive is read-only by rule, whatever the host allows.
    map += (map.empty() ? "" : ";") + std::string(1, letter) +
           (letter == kProgramDrive ? ":ro=" : "=") + dir.string();
  }
  return map;
}

}  // namespace ravcmd
