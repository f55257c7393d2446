// toudat: the data-file tool. Makes, fills and inspects TOU.DAT files. With
// no file named it works on the data file of the user's installation, which
// it finds as the programs do: the drives and start directory of rav.conf,
// item 1 of RAV.DER there, and TOU.DAT in that data directory.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/text/sjis.h"
#include "platform/text/words.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "tools/common/common.h"
#include "tools/rav/rav.h"
#include "tools/toudat/toudat.h"

namespace {

// The leftover names come from rav::kLeftoverIndexes and fill the one %s near the end of the text,
// so the list shown follows that constant. Run prints the result on stdout for --help, while Usage
// prints it on stderr.
std::string UsageText() {
  std::string leftovers;
  for (const auto name : rav::kLeftoverIndexes) {
    leftovers += (leftovers.empty() ? "" : " ") + std::string(name);
  }
  return words::Say(
      "usage: toudat create [FILE] [--no-noidx] [--no-genidx] [--leftover NAME]...\n"
      "       toudat load [FILE] ROWS.tsv|ROWS.csv\n"
      "       toudat list [FILE] [--csv]\n"
      "       toudat indexes [FILE]\n"
      "       toudat add-index [FILE] NAME\n"
      "       toudat check [FILE]\n"
      "       toudat imports [FILE]\n"
      "       toudat undo-import [FILE] [ID]\n"
      "       toudat move-imports [FILE]\n"
      "       toudat --help | --version\n"
      "The data-file tool of the package: makes, fills and checks data files (TOU.DAT).\n"
      "Without FILE: the data file of the installation that the settings file names\n"
      "(--config FILE, default ${XDG_CONFIG_HOME:-~/.config}/rav/rav.conf, as for rav);\n"
      "toudat says which on stderr.\n"
      "  create     a new data file with the cash book GENKIN and its indexes noidx and\n"
      "             genidx; never over an existing file\n"
      "  load       appends rows in one transaction\n"
      "  list       prints every row in insertion order (TSV, or CSV with --csv)\n"
      "  indexes    prints the indexes of GENKIN with their keys\n"
      "  add-index  adds noidx, genidx or a leftover index\n"
      "  check      checks the file as the programs do when they open it; names each\n"
      "             problem; status 1 when the programs would refuse the file\n"
      "  imports    lists the importer's record of its imports (the file TORIKOMI.DAT\n"
      "             beside the data file)\n"
      "  undo-import  deletes the rows of the latest import (or import ID), only when\n"
      "             all are unchanged and no later import holds rows of its range;\n"
      "             status 1, with the reason, when nothing changed\n"
      "  move-imports  moves the record of imports that the previous version kept\n"
      "             inside the data file (table TORIKOMI) into TORIKOMI.DAT\n"
      "Leftover index names (--leftover, add-index; the start-up check drops them):\n"
      "  %s\n"
      "Rows are UTF-8 text in the columns NO TUK HIN TEK BUM KAM KAN NYU SYU BIK GAM;\n"
      "amounts in units, with up to four decimals. See toudat(1).\n",
      {leftovers});
}

// Returns the status for a command line that cannot be understood, so that "return Usage();" in
// Run ends the program with 2. Failures caught in main end it with 1.
int Usage() {
  std::cerr << UsageText();
  return 2;
}

// Compares the last four bytes without regard to case, so ROWS.CSV counts as CSV; load reads a
// file of another name as TSV. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which bytes of a non-ASCII name can be.
bool EndsWithCsv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

// Binary mode hands the bytes over unchanged, line ends included, since the row parser deals with
// CR LF itself. An empty file gives an empty string, not an error.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw toudat::Error(words::Say("cannot read %s", {name}));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty text, a sign or a blank makes the answer false, so undo-import takes a lone "-5" as a
// file name and not as an ID.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The data file of the installation that the settings file names, found as
// the programs find it; says which on stderr.
std::filesystem::path InstallationDataFile(std::filesystem::path config) {
  // Run passes an empty path when --config was not given.
  if (config.empty()) config = ravcmd::DefaultSettingsFile();
  const ravcmd::Settings settings = ravcmd::ReadSettings(config);
  ::unsetenv("DOSPLAT_STATE");
  ::setenv("DOSPLAT_DRIVES", ravcmd::DriveMapSetting(settings).c_str(), 1);
  ::setenv("DOSPLAT_START", settings.start.c_str(), 1);
  const std::string where =
      words::Say("the installation of %s (start directory %s)", {config.string(), settings.start});
  // The drives and the start directory have to be in the environment before this, the first plat
  // call of the function. The file counts as present only when FindFile gives back the very name
  // it was asked for.
  if (plat::FindFile(rav::kSettingsFile) != rav::kSettingsFile) {
    throw toudat::Error(words::Say(
        "%s has no %s, which names its data directory; run `rav doctor` to see what to mend, "
        "or name the data file",
        {where, rav::kSettingsFile}));
  }
  std::string dosFile = ravtools::ReadDataDirectory(1);
  // Stops here because back() below needs a non-empty string, and because an empty directory
  // joined with the file name would point at the root of the drive.
  if (dosFile.empty()) {
    throw toudat::Error(
        words::Say("%s of %s names no data directory; run `rav doctor` to see what to mend",
                   {rav::kSettingsFile, where}));
  }
  if (dosFile.back() != '\\') dosFile += '\\';
  dosFile += rav::kDataFileName;
  std::filesystem::path host = plat::HostPath(dosFile);
  // Goes to stderr so that the rows and tables other commands print on stdout can be piped without
  // this line among them.
  std::cerr << "toudat: "
            << words::Say("the data file %s of %s: %s",
                          {sjis::ToUtf8(dosFile), config.string(), host.string()})
            << '\n';
  return host;
}

// Takes --config out of the words, decides whether the first word left is FILE, brings args into
// one fixed form and then runs the command. The result is the exit status: 0 for success, 1 when
// check refuses the file or undo-import changes nothing, 2 for a wrong command line.
int Run(std::vector<std::string> args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << UsageText();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "toudat " << RAV_VERSION << '\n';
    return 0;
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  constexpr std::string_view kCommands[] = {"create",  "load",        "list",
                                            "indexes", "add-index",   "check",
                                            "imports", "undo-import", "move-imports"};
  // An unknown command ends here, before a settings file is read or a data file looked for.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
    return Usage();
  }
  // --config anywhere after the command; it stands in for FILE.
  std::optional<std::filesystem::path> config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") continue;
    // Refuses a --config with no word after it as well as a second --config.
    if (i + 1 >= args.size() || config) return Usage();
    config = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    // The erase moved the next word to place i, so i has to step back. At 0 the unsigned value
    // wraps round, and the loop's ++i brings it to 0 again.
    --i;
  }
  // The words after the command that are no option of it (create's
  // --leftover takes the word after it).
  std::size_t given = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--leftover") {
      // Skips the index name so that it is not counted: "create --leftover NAME" leaves given at 0
      // and still means the installation's file.
      ++i;
    } else if (!args[i].starts_with("--")) {
      ++given;
    }
  }
  // Whether the first word names the file: by the number of words each
  // command takes besides it. undo-import's one word is the ID when it is
  // digits alone (a file of such a name is written ./NAME).
  std::size_t others = 0;
  if (command == "load" || command == "add-index") others = 1;
  // "load ROWS.tsv" has given = 1 and others = 1, so no file is named and the installation's is
  // used. "load A.DAT ROWS.tsv" has 2 > 1, so its first word is the file.
  bool named = given > others;
  if (command == "undo-import") named = given == 2 || (given == 1 && !AllDigits(args[0]));
  // More words than the command takes with its file.
  if (given > others + 1 + (command == "undo-import" ? 1 : 0)) return Usage();
  // FILE has to stand directly after the command, since args[0] is taken as the file below.
  // "create --no-noidx A.DAT" therefore ends here.
  if (named && args[0].starts_with("--")) return Usage();
  // Catches load without a rows file and add-index without a name before the installation is
  // looked up.
  if (!named && given < others) return Usage();
  if (named && config) {
    std::cerr << "toudat: "
              << words::Tr(
                     "--config names the data file of an installation; give it or FILE, "
                     "not both")
              << '\n';
    return 2;
  }
  std::filesystem::path file;
  if (named) {
    file = args[0];
    args.erase(args.begin());
  } else {
    file = InstallationDataFile(config.value_or(std::filesystem::path()));
  }
  // From here on args[0] is the command, args[1] the file, whether named or found, and the
  // command's own words start at args[2]. The sizes and indexes below count on this form.
  args.insert(args.begin(), {command, file.string()});
  if (command == "create") {
    toudat::CreateOptions options;
    // All options are read before the file is made, so a wrong one creates nothing. --leftover may
    // be repeated; as the last word, with no name after it, it ends in Usage.
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--no-noidx") {
        options.noidx = false;
      } else if (args[i] == "--no-genidx") {
        options.genidx = false;
      } else if (args[i] == "--leftover" && i + 1 < args.size()) {
        options.leftoverIndexes.push_back(args[++i]);
      } else {
        return Usage();
      }
    }
    toudat::CreateDataFile(file, options);
    return 0;
  }
  if (command == "load" && args.size() == 3) {
    // The whole text is parsed before AppendRows is called, so a bad line ends the command with no
    // row added.
    const auto rows = toudat::ParseRows(ReadAll(args[2]), EndsWithCsv(args[2]));
    toudat::AppendRows(file, rows);
    std::cout << words::Say("%s rows loaded", {std::to_string(rows.size())}) << "\n";
    return 0;
  }
  if (command == "list" && (args.size() == 2 || (args.size() == 3 && args[2] == "--csv"))) {
    std::cout << toudat::FormatRows(toudat::ReadRows(file), args.size() == 3);
    return 0;
  }
  if (command == "indexes" && args.size() == 2) {
    for (const std::string& name : toudat::IndexNames(file)) {
      std::string key;
      for (const std::string& column : toudat::IndexKey(name))
        key += (key.empty() ? "" : ", ") + column;
      std::cout << name << (key.empty() ? "" : "\t" + key) << '\n';
    }
    return 0;
  }
  if (command == "add-index" && args.size() == 3) {
    toudat::AddIndex(file, args[2]);
    return 0;
  }
  if (command == "check" && args.size() == 2) {
    const toudat::CheckResult result = toudat::CheckDataFile(file);
    for (const std::string& problem : result.problems) {
      std::cout << file.string() << ": " << problem << '\n';
    }
    for (const std::string& note : result.notes) {
      std::cout << file.string() << ": " << words::Say("note: %s", {note}) << '\n';
    }
    // Refused alone decides between status 1 and 0; problems and notes have been printed in both
    // cases.
    if (result.Refused()) {
      std::cout << file.string() << ": " << words::Tr("the programs refuse this file") << "\n";
      return 1;
    }
    std::cout << words::Tr("ok") << '\n';
    return 0;
  }
  if (command == "imports" && args.size() == 2) {
    std::cout << toudat::FormatImports(toudat::ListImports(file));
    return 0;
  }
  if (command == "undo-import" && args.size() <= 3) {
    std::optional<std::int64_t> id;
    if (args.size() == 3) {
      std::int64_t value = 0;
      const auto [end, ec] =
          std::from_chars(args[2].data(), args[2].data() + args[2].size(), value);
      // The number has to use up the whole word: "12x" stops at the x, a value too large for 64
      // bits sets ec, and IDs start at 1. With no word given, id stays empty.
      if (ec != std::errc() || end != args[2].data() + args[2].size() || value < 1) {
        return Usage();
      }
      id = value;
    }
    const auto [status, text] = toudat::DescribeUndo(toudat::UndoImport(file, id));
    (status == 0 ? std::cout : std::cerr) << (status == 0 ? "" : "toudat: ") << text << '\n';
    return status;
  }
  if (command == "move-imports" && args.size() == 2) {
    const int moved = toudat::MoveOldImportTable(file);
    std::cout << words::Say("%s imports moved to %s",
                            {std::to_string(moved), toudat::RecordFile(file).string()})
              << '\n';
    return 0;
  }
  return Usage();
}

}  // namespace

// The locale is set before Run makes its first message. Exceptions derived from std::exception end
// as one line on stderr with status 1, so the functions above can throw instead of passing a
// status back.
int main(int argc, char** argv) {
  words::UseUsersLocale();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "toudat: " << e.what() << '\n';
    return 1;
  }
}
