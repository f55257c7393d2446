// rav init: a new installation and its settings file.
#include <ctime>
#include <fstream>
#include <iostream>
#include <system_error>

#include "platform/text/sjis.h"
#include "shared/genkin.h"
#include "tools/common/common.h"
#include "tools/rav/parts.h"
#include "tools/toudat/toudat.h"

namespace ravcmd {
namespace {

using ravtools::Trim;

// Era 令和 and its year of today.
int YearOfToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900 - 2018;
}

// A text of RAVMAIN.INI: it must fit its slot in Shift-JIS.
void CheckedText(std::string_view what, const std::string& utf8, std::size_t bytes) {
  const std::string sjisText = sjis::FromUtf8(utf8);
  if (sjis::ToUtf8(sjisText) != utf8 || utf8.find_first_of("\r\n") != std::string::npos) {
    throw UserError("the " + std::string(what) + " \"" + utf8 +
                    "\" has characters that Shift-JIS does not hold; give it in kanji, kana "
                    "or ASCII");
  }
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
    if (!std::getline(in, line)) {
      out << '\n';
      return fallback;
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
  std::ifstream dirs(BaseDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  std::string line;
  std::error_code ec;
  while (std::getline(dirs, line)) {
    const std::string_view l = Trim(line);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!l.starts_with(key)) continue;
    std::string value(Trim(l.substr(key.size())));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.starts_with("$HOME")) value = HomeDirectory().string() + value.substr(5);
    const fs::path dir = value;
    if (dir.is_absolute() && dir != HomeDirectory() && fs::is_directory(dir, ec)) return dir;
  }
  const fs::path downloads = HomeDirectory() / "Downloads";
  if (fs::is_directory(downloads, ec)) return downloads;
  return std::nullopt;
}

std::string RavMainIni(const std::string& era, int year, const std::string& owner) {
  return "; The stand-in main program's settings: the fiscal era and year and the\n"
         "; owner's name it hands to the programs. UTF-8 or Shift-JIS.\n"
         "era=" +
         era + "\nyear=" + std::to_string(year) + "\nowner=" + owner + "\n";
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
  if (fs::exists(dir / "C", ec)) {
    throw UserError(dir.string() + " holds an installation already (" + (dir / "C").string() +
                    "), and rav init never overwrites one; give another directory, or move "
                    "that one away first");
  }
  CheckHostDirectory(dir, "the installation's directory");

  fs::path downloads;
  bool ownDownloads = false;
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
  std::string year = options.year ? std::to_string(*options.year) : std::to_string(defaultYear);
  std::string owner = options.owner.value_or("");
  const auto checkEra = [](const std::string& text) { CheckedText("era", text, 4); };
  const auto checkYear = [](const std::string& text) { ParseYear(text); };
  const auto checkOwner = [](const std::string& text) { CheckedText("owner's name", text, 16); };
  if (interactive) {
    if (!options.era) era = Ask(in, out, "Fiscal era (年号)", defaultEra, checkEra);
    if (!options.year) year = Ask(in, out, "Fiscal year of the era (年度)", year, checkYear);
    if (!options.owner) owner = Ask(in, out, "Owner's name (経営主)", owner, checkOwner);
  }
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
    WriteNewFile(ravDir / std::string(rav::kSettingsFile), "C:\\RAV\\DATA\\\r\n1\r\n");
    WriteNewFile(ravDir / std::string(ravtools::kMainProgramSettings), RavMainIni(era, fiscalYear, owner));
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

}  // namespace ravcmd
