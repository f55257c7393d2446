// rav init: a new installation and its settings file.
//
// The installation's C folder is claimed with one mkdir, which fails when it
// exists: whatever stands there (another installation with its TOU.DAT) is
// never filled nor removed. A failed init removes only what it made itself,
// newest first. What it makes is private: directories 0700 and files 0600,
// whatever the umask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iostream>
#include <system_error>

#include "platform/text/sjis.h"
#include "platform/text/words.h"
#include "shared/genkin.h"
#include "tools/common/common.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {
namespace {

using ravtools::Trim;

// The eras of the Japanese calendar and the years each one has; 令和 has no
// last year yet (the year field holds at most 99).
struct Era {
  std::string_view name;
  int lastYear;
};
constexpr Era kEras[] = {{"明治", 45}, {"大正", 15}, {"昭和", 64}, {"平成", 31}, {"令和", 99}};

const Era* FindEra(std::string_view name) {
  for (const Era& era : kEras) {
    if (era.name == name) return &era;
  }
  return nullptr;
}

// 令和's year of today.
int YearOfToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900 - 2018;
}

std::string EraList() {
  std::string list;
  for (const Era& era : kEras) {
    if (!list.empty()) list += ", ";
    list +=
        std::string(era.name) + " 1-" + (era.name == "令和" ? "" : std::to_string(era.lastYear));
  }
  return list;
}

void CheckEra(const std::string& text) {
  if (FindEra(text) == nullptr) {
    throw UserError(words::Say("the era \"%s\" is not one of the eras %s; give one of them",
                               {text, EraList()}));
  }
}

// A text of RAVMAIN.INI: it must fit its slot in Shift-JIS.
void CheckedText(const std::string& utf8, std::size_t bytes) {
  const std::string sjisText = sjis::FromUtf8(utf8);
  if (sjis::ToUtf8(sjisText) != utf8 || utf8.find_first_of("\r\n") != std::string::npos) {
    throw UserError(
        words::Say("the owner's name \"%s\" has characters that Shift-JIS does not "
                   "hold; give it in kanji, kana or ASCII",
                   {utf8}));
  }
  if (sjisText.size() > bytes) {
    throw UserError(
        words::Say("the owner's name \"%s\" is too long: at most %s bytes in "
                   "Shift-JIS (%s full-width characters); give a shorter one",
                   {utf8, std::to_string(bytes), std::to_string(bytes / 2)}));
  }
}

int ParseYear(const std::string& text, const std::string& eraName) {
  const Era* era = FindEra(eraName);
  const std::optional<int> year = YearOfEra(text);
  if (era != nullptr && (!year || *year > era->lastYear)) {
    if (era->name == "令和") {
      throw UserError(
          words::Say("the year \"%s\" is not a year of 令和 from 1 to 99; give one "
                     "such as %s",
                     {text, std::to_string(YearOfToday())}));
    }
    throw UserError(
        words::Say("the year \"%s\" is not a year of %s, which has the years 1 to %s; "
                   "give one of them",
                   {text, era->name, std::to_string(era->lastYear)}));
  }
  if (!year) {
    throw UserError(words::Say("the year \"%s\" is not a year of the era from 1 to 99", {text}));
  }
  return *year;
}

// Asks until the answer passes `check` (which raises UserError); an empty
// answer takes the fallback. The end of input stops rav init: nothing is
// made then.
template <class Check>
std::string Ask(std::istream& in, std::ostream& out, std::string_view question,
                const std::string& fallback, Check check) {
  for (;;) {
    out << question << " [" << fallback << "]: " << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << '\n';
      throw UserError(
          words::Say("the input ended before an answer to \"%s\"; nothing was made. "
                     "Run rav init again and answer, or give the answers as "
                     "options (see `rav --help`)",
                     {question}));
    }
    std::string answer = line.empty() ? fallback : std::string(Trim(line));
    try {
      check(answer);
      return answer;
    } catch (const UserError& e) {
      out << e.what() << '\n';
    }
  }
}

// The value of XDG_DOWNLOAD_DIR in the desktop's user-dirs.dirs, as an
// absolute path ("$HOME/..." read as below the home directory); none when
// the file does not set one.
std::optional<fs::path> DesktopDownloadSetting() {
  const fs::path file = BaseDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream dirs(file);
  std::string line;
  std::optional<fs::path> found;
  for (int lines = 0; lines < 1000 && std::getline(dirs, line); ++lines) {
    const std::string_view l = Trim(line);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!l.starts_with(key)) continue;
    std::string value(Trim(l.substr(key.size())));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      value = HomeDirectory().string() + value.substr(5);
    }
    const fs::path dir = fs::path(value).lexically_normal();
    if (dir.is_absolute()) found = dir;
  }
  return found;
}

void CheckNotTheHome(const fs::path& dir, std::string_view what) {
  if (HoldsTheHome(dir)) {
    throw UserError(
        words::Say("%s %s is your home directory or holds it; mapped as a drive it "
                   "would hand the importer every file of yours; give a folder of "
                   "its own, such as %s",
                   {what, dir.string(), (HomeDirectory() / "Downloads").string()}));
  }
}

std::string RavMainIni(const std::string& era, int year, const std::string& owner) {
  return "; The stand-in main program's settings: the fiscal era and year and the\n"
         "; owner's name it hands to the programs. UTF-8 or Shift-JIS.\n"
         "era=" +
         era + "\nyear=" + std::to_string(year) + "\nowner=" + owner + "\n";
}

// What this run of rav init made, to be taken away again, newest first,
// when a later step fails.
class MadeByThisRun {
 public:
  MadeByThisRun() = default;
  MadeByThisRun(const MadeByThisRun&) = delete;
  MadeByThisRun& operator=(const MadeByThisRun&) = delete;
  ~MadeByThisRun() {
    if (kept_) return;
    std::error_code ec;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      // A tree only where this run claimed a new directory for it (the C
      // folder); every other directory it made goes only while empty.
      if (it->tree) {
        fs::remove_all(it->path, ec);
      } else {
        fs::remove(it->path, ec);
      }
    }
  }
  void Add(const fs::path& path, bool tree = false) { made_.push_back({path, tree}); }
  void Keep() { kept_ = true; }

 private:
  struct Made {
    fs::path path;
    bool tree;
  };
  std::vector<Made> made_;
  bool kept_ = false;
};

void MakePrivate(const fs::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) {
    throw UserError(words::Say("cannot make %s private: %s", {path.string(), ErrnoText(errno)}));
  }
}

// Makes the directory with the mode given; false when it exists already.
bool MakeDirectory(const fs::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) {
    // The umask may have taken bits of the mode away; put them back.
    MakePrivate(dir, mode);
    return true;
  }
  if (errno == EEXIST) return false;
  throw UserError(
      words::Say("cannot make the directory %s: %s; make sure its parent may be "
                 "written",
                 {dir.string(), ErrnoText(errno)}));
}

// Makes a directory and those of its parents that are missing; each one it
// makes is recorded. A directory there already must be one (not a file).
void MakeDirectoryPath(const fs::path& dir, mode_t mode, MadeByThisRun& made) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (MakeDirectory(*it, mode)) made.Add(*it);
  }
  if (!fs::is_directory(dir, ec)) {
    throw UserError(words::Say("%s is no directory; move it away or give another", {dir.string()}));
  }
}

// A new file of the text given, readable by its owner only.
void WritePrivateFile(const fs::path& file, std::string_view text, MadeByThisRun& made) {
  WriteNewFile(file, text);
  made.Add(file);
  MakePrivate(file, 0600);
}

}  // namespace

std::optional<int> YearOfEra(const std::string& text) {
  int year = 0;
  std::size_t used = 0;
  try {
    year = std::stoi(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() || year < 1 || year > 99) return std::nullopt;
  return year;
}

fs::path DesktopDownloads() {
  const std::optional<fs::path> set = DesktopDownloadSetting();
  // The desktop's own rule: a user directory set to the home directory is
  // switched off.
  if (set && !HoldsTheHome(*set)) return *set;
  return HomeDirectory() / "Downloads";
}

void Init(const Package& package, InitOptions options, bool interactive, std::istream& in,
          std::ostream& out) {
  RequirePrograms(package);
  const fs::path settingsFile =
      fs::absolute(options.settingsFile.empty() ? DefaultSettingsFile() : options.settingsFile);
  const fs::path dir =
      fs::absolute(options.directory.empty() ? DefaultInstallation() : options.directory)
          .lexically_normal();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(settingsFile, ec))) {
    throw UserError(
        words::Say("the settings file %s exists already, and rav init never "
                   "overwrites one; start that installation with `rav`, check it "
                   "with `rav doctor`, or make another one with `rav init DIR "
                   "--config FILE`",
                   {settingsFile.string()}));
  }
  const std::string installationWords = words::Tr("the installation's directory");
  CheckHostDirectory(dir, installationWords);

  const std::string downloadsWords = words::Tr("the downloads folder");
  fs::path downloads;
  if (options.downloads) {
    downloads = fs::absolute(*options.downloads).lexically_normal();
    CheckHostDirectory(downloads, downloadsWords);
    if (!fs::is_directory(downloads, ec)) {
      throw UserError(
          words::Say("the downloads folder %s does not exist; make it (mkdir -p %s) "
                     "or give another with --downloads",
                     {downloads.string(), Quote(downloads)}));
    }
  } else {
    downloads = DesktopDownloads();
    CheckHostDirectory(downloads, downloadsWords);
  }
  CheckNotTheHome(downloads, downloadsWords);

  const std::string secondWords = words::Tr("the folder of drive B:");
  const fs::path second =
      options.second ? fs::absolute(*options.second).lexically_normal() : dir / "B";
  CheckHostDirectory(second, secondWords);
  if (options.second) {
    CheckNotTheHome(second, secondWords);
    if (!fs::is_directory(second, ec)) {
      throw UserError(
          words::Say("the folder %s for drive B: does not exist; make it (mkdir -p "
                     "%s) or give another with --drive-b",
                     {second.string(), Quote(second)}));
    }
  }

  const std::string defaultEra = "令和";
  const int defaultYear = YearOfToday();
  std::string era = options.era.value_or(defaultEra);
  std::string year = options.year ? std::to_string(*options.year) : std::to_string(defaultYear);
  std::string owner = options.owner.value_or("");
  const auto checkOwner = [](const std::string& text) { CheckedText(text, 16); };
  if (interactive) {
    if (!options.era) era = Ask(in, out, words::Tr("Fiscal era (年号)"), defaultEra, CheckEra);
    CheckEra(era);
    const auto checkYear = [&era](const std::string& text) { ParseYear(text, era); };
    if (!options.year)
      year = Ask(in, out, words::Tr("Fiscal year of the era (年度)"), year, checkYear);
    if (!options.owner) owner = Ask(in, out, words::Tr("Owner's name (経営主)"), owner, checkOwner);
  }
  CheckEra(era);
  checkOwner(owner);
  const int fiscalYear = ParseYear(year, era);

  Settings settings;
  settings.drives['A'] = downloads;
  settings.drives['B'] = second;
  settings.drives['C'] = dir / "C";
  settings.drives[kProgramDrive] = package.programs;
  settings.start = std::string(kStartDirectory);
  const std::string settingsText = SettingsText(settings);
  const fs::path ravDir = HostOfLaidOut(settings, kStartDirectory);

  MadeByThisRun made;
  MakeDirectoryPath(dir, 0700, made);
  // The claim: one call that fails when the folder is there already.
  if (!MakeDirectory(dir / "C", 0700)) {
    throw UserError(
        words::Say("%s holds an installation already (%s), and rav init never "
                   "overwrites one; give another directory, or move that one away "
                   "first",
                   {dir.string(), (dir / "C").string()}));
  }
  made.Add(dir / "C", true);
  const bool madeDownloads = !fs::exists(downloads, ec);
  if (madeDownloads) {
    // The desktop's download folder, made as the desktop makes it (the
    // browser saves there; other programs may read it).
    MakeDirectoryPath(downloads, 0755, made);
  }
  if (!options.second && MakeDirectory(second, 0700)) made.Add(second);
  MakeDirectory(ravDir, 0700);
  MakeDirectory(ravDir / "DATA", 0700);
  WritePrivateFile(ravDir / std::string(rav::kSettingsFile), "C:\\RAV\\DATA\\\r\n1\r\n", made);
  WritePrivateFile(ravDir / std::string(ravtools::kMainProgramSettings),
                   RavMainIni(era, fiscalYear, owner), made);
  LinkPrograms(package, ravDir);
  const fs::path dataFile = ravDir / "DATA" / std::string(rav::kDataFileName);
  toudat::CreateDataFile(dataFile);  // private, as the books are
  MakeDirectoryPath(settingsFile.parent_path(), 0700, made);
  WritePrivateFile(settingsFile, settingsText, made);
  made.Keep();

  out << words::Say("Made an installation in %s:", {dir.string()}) << "\n"
      << words::Say("  drive A: %s", {downloads.string()}) << "\n"
      << words::Tr("           save the bank's download files (.API) here") << "\n"
      << (madeDownloads ? std::string(words::Tr("           (made now: the desktop's download "
                                                "folder did not exist yet)")) +
                              "\n"
                        : std::string())
      << words::Say("  drive B: %s", {second.string()}) << "\n"
      << words::Tr("           a folder of your own for other files") << "\n"
      << words::Say("  drive C: %s", {(dir / "C").string()}) << "\n"
      << words::Tr("           C:\\RAV, and the data file C:\\RAV\\DATA\\TOU.DAT") << "\n"
      << words::Say("  fiscal year %s%s, owner %s (RAVMAIN.INI in C:\\RAV)",
                    {era, std::to_string(fiscalYear),
                     owner.empty() ? std::string(words::Tr("(none)")) : owner})
      << "\n"
      << words::Say("Settings: %s", {settingsFile.string()}) << "\n"
      << words::Tr("Check it with `rav doctor`; start the package with `rav`.") << "\n";
}

}  // namespace ravcmd
