// The settings file rav.conf: where it lies, what it reads and how it is
// written.
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/common/common.h"
#include "tools/rav/parts.h"

namespace ravcmd {

using ravtools::Trim;

fs::path HomeDirectory() {
  fs::path home = Env("HOME");
  if (home.is_absolute()) return home;
  throw UserError("HOME is not set to an absolute directory; set it (export HOME=/home/you)");
}

fs::path DefaultSettingsFile() {
  return BaseDirectory("XDG_CONFIG_HOME", ".config") / "rav" / "rav.conf";
}
fs::path DefaultInstallation() { return BaseDirectory("XDG_DATA_HOME", ".local/share") / "rav"; }
fs::path DemoDirectory() { return BaseDirectory("XDG_CACHE_HOME", ".cache") / "rav" / "demo"; }

Settings ParseSettings(std::string_view text, const std::string& fileName) {
  Settings settings;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    line = Trim(line);
    // Whole lines only: a host directory may hold a '#'.
    if (line.empty() || line.front() == '#') continue;
    const std::string where = fileName + ", line " + std::to_string(number) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw UserError(where + "\"" + std::string(line) + "\" is not a setting; write " +
                      "\"L = /host/directory\" or \"start = C:\\DIR\"");
    }
    const std::string key(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    if (key == "start") {
      if (value.size() < 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
          value[1] != ':') {
        throw UserError(where + "the start directory \"" + value + "\" is no DOS directory; " +
                        "write one such as start = C:\\RAV");
      }
      settings.start = value;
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
      if (!settings.drives.emplace(letter, dir.lexically_normal()).second) {
        throw UserError(where + "drive " + std::string(1, letter) + ": is mapped twice; keep " +
                        "one of the lines");
      }
    } else {
      throw UserError(where + "\"" + key + "\" is not a setting; the settings are the drive " +
                      "letters A to Z and start");
    }
  }
  if (settings.start.empty()) {
    throw UserError(fileName + ": no start directory; add a line such as start = C:\\RAV");
  }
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
    if (!fs::exists(file, ec)) {
      throw UserError("there is no settings file " + file.string() +
                      "; make an installation with `rav init`, or name the settings of "
                      "another with --config FILE");
    }
    throw UserError("cannot read the settings file " + file.string() +
                    "; give yourself read access to it");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseSettings(text.str(), file.string());
}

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

std::string DriveMapSetting(const Settings& settings) {
  std::string map;
  for (const auto& [letter, dir] : settings.drives) {
    map += (map.empty() ? "" : ";") + std::string(1, letter) + "=" + dir.string();
  }
  return map;
}

}  // namespace ravcmd
