// rav: starts the RAV farm bookkeeping package on the user's installation;
// `rav init`, `rav demo`, `rav doctor` (see rav(1)).
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dos/error.h"
#include "platform/text/words.h"
#include "tools/rav/rav.h"
#include "tools/rav/split.h"

namespace {

// Turns the command line into one call into ravcmd and an exit status. main hands the words after
// the program's name to Run in an Args, a cursor that the chosen command's branch reads from left
// to right before it does any work. A line that Run cannot read ends with status 2 through Usage.
// Whatever is thrown below Run comes back to main, which prints it to standard error and gives
// status 1.
const char* UsageText() {
  return words::Tr(
      "usage: rav [start] [--config FILE]\n"
      "       rav init [DIR] [--downloads HOSTDIR] [--drive-b HOSTDIR] [--era ERA] [--year N]\n"
      "                [--owner NAME] [--config FILE]\n"
      "       rav demo [--leftover] [--no-run]\n"
      "       rav doctor [--config FILE]\n"
      "       rav split FILE.API\n"
      "       rav --help | --version\n"
      "\n"
      "The RAV farm bookkeeping package with its bank-statement importer STMTIMP and\n"
      "its start-up check STARTCHK, in a terminal of at least 80x25.\n"
      "\n"
      "  rav          starts the package on the installation its settings name\n"
      "  rav init     makes a new installation in DIR (default\n"
      "               ${XDG_DATA_HOME:-~/.local/share}/rav): drive C: with C:\\RAV and an\n"
      "               empty data file, drive A: the folder your bank downloads go to\n"
      "               (--downloads; default the desktop's download folder, such as\n"
      "               ~/Downloads, made when missing), drive B: a folder of your own\n"
      "               (--drive-b; default DIR/B); asks for the fiscal era (明治, 大正,\n"
      "               昭和, 平成 or 令和), year and owner in a terminal unless given;\n"
      "               never overwrites an installation\n"
      "  rav demo     lays out the demo installation afresh in\n"
      "               ${XDG_CACHE_HOME:-~/.cache}/rav/demo and starts it (--leftover: the\n"
      "               data file gets two leftover indexes for the start-up check;\n"
      "               --no-run: only lay it out and print its settings file)\n"
      "  rav doctor   checks the installation and says what to mend; status 0 when\n"
      "               all is well\n"
      "  rav split    writes a download of more than 800 detail lines, the most the\n"
      "               importer reads, as parts of at most 800 beside it (NAME_1.API,\n"
      "               NAME_2.API, ...), each with the file's header and trailer lines\n"
      "\n"
      "Settings: --config FILE, default ${XDG_CONFIG_HOME:-~/.config}/rav/rav.conf.\n"
      "The data-file tool is toudat(1). See rav(1).\n");
}

// Returns the status instead of throwing, so callers write `return Usage(...)` and Run ends there.
// The complaint goes to standard error, which keeps standard output free for results such as the
// demo's settings path.
int Usage(const std::string& complaint) {
  std::cerr << "rav: " << words::Say("%s; see `rav --help`", {complaint}) << "\n";
  return 2;
}

// The words still to be read: next only moves forward, and Done() is true once it has passed the
// last one. Peek and Take index without a check, so a caller must have seen Done() return false
// first.
struct Args {
  std::vector<std::string> words;
  std::size_t next = 0;
  bool Done() const { return next >= words.size(); }
  const std::string& Peek() const { return words[next]; }
  std::string Take() { return words[next++]; }
  // The value of an option, which must follow it.
  std::string Value(const std::string& option) {
    // Thrown, not returned through Usage, so `rav init --year` with nothing after it ends with
    // status 1. A word that is there is taken as it stands, even when it begins with a dash.
    if (Done()) throw ravcmd::UserError(words::Say("%s needs a value; see `rav --help`", {option}));
    return Take();
  }
};

int Run(Args args) {
  std::string command = "start";
  // A first word with a dash is left for the option loops, so `rav --config F` means `rav start
  // --config F`; so does a bare `rav` mean start.
  if (!args.Done() && !args.Peek().starts_with("-")) command = args.Take();
  // Looked for only here, right after the command: `rav init --help` prints the usage, while in
  // `rav init DIR --help` the word reaches init's own loop and is refused as unknown.
  if (!args.Done() && (args.Peek() == "--help" || args.Peek() == "-h")) {
    std::cout << UsageText();
    return 0;
  }
  if (!args.Done() && args.Peek() == "--version") {
    std::cout << "rav " << RAV_VERSION << '\n';
    return 0;
  }
  std::filesystem::path config;
  if (command == "start" || command == "doctor") {
    while (!args.Done()) {
      const std::string option = args.Take();
      if (option != "--config") {
        return Usage(words::Say("unknown option %s of rav %s", {option, command}));
      }
      config = args.Value(option);
    }
    // When --config is repeated the last one holds; an empty value counts as none given.
    if (config.empty()) config = ravcmd::DefaultSettingsFile();
    if (command == "doctor") {
      // Any result but 0 becomes 1, so that it cannot be mistaken for the status 2 of a wrong
      // command line. Doctor gets the path itself, where start gets settings already read.
      return ravcmd::Doctor(ravcmd::ThisPackage(), config, std::cout) == 0 ? 0 : 1;
    }
    ravcmd::Start(ravcmd::ReadSettings(config));
  }
  if (command == "init") {
    ravcmd::InitOptions options;
    while (!args.Done()) {
      const std::string option = args.Take();
      if (option == "--downloads") {
        options.downloads = args.Value(option);
      } else if (option == "--drive-b") {
        options.second = args.Value(option);
      } else if (option == "--config") {
        options.settingsFile = args.Value(option);
      } else if (option == "--era") {
        options.era = args.Value(option);
      } else if (option == "--owner") {
        options.owner = args.Value(option);
      } else if (option == "--year") {
        const std::string value = args.Value(option);
        // Only the range 1 to 99 is checked here, because --era may still follow. Init checks the
        // year against its era: `--year 32 --era 平成` passes this line and is refused there, since
        // 平成 ends with 31.
        options.year = ravcmd::YearOfEra(value);
        if (!options.year) {
          return Usage(words::Say("--year takes the year of the era, 1 to 99, not %s", {value}));
        }
      } else if (!option.starts_with("-") && options.directory.empty()) {
        // Only the first bare word can be DIR; a second one finds the directory set and falls
        // through to the complaint below.
        options.directory = option;
      } else {
        return Usage(words::Say("unknown option %s of rav %s", {option, "init"}));
      }
    }
    // When standard input is no terminal, Init asks nothing and takes its defaults for what the
    // options leave out: 令和, this year and an empty owner.
    ravcmd::Init(ravcmd::ThisPackage(), options, ::isatty(STDIN_FILENO) != 0, std::cin, std::cout);
    return 0;
  }
  if (command == "split") {
    if (args.Done()) return Usage(words::Tr("rav split needs the download file"));
    // The word is taken as the file's name without a look at a leading dash, since split has no
    // options of its own.
    const std::string file = args.Take();
    if (!args.Done()) return Usage(words::Say("rav split takes one file, not %s", {args.Peek()}));
    ravcmd::SplitDownloadFile(file, std::cout);
    return 0;
  }
  if (command == "demo") {
    bool leftover = false;
    bool run = true;
    while (!args.Done()) {
      const std::string option = args.Take();
      if (option == "--leftover") {
        leftover = true;
      } else if (option == "--no-run") {
        run = false;
      } else {
        return Usage(words::Say("unknown option %s of rav %s", {option, "demo"}));
      }
    }
    // The demo is laid out with or without --no-run, which only decides what follows: the path
    // printed, fit to be given to --config, or the start.
    const std::filesystem::path settings = ravcmd::LayOutDemo(ravcmd::ThisPackage(), leftover);
    if (!run) {
      std::cout << settings.string() << '\n';
      return 0;
    }
    ravcmd::Start(ravcmd::ReadSettings(settings));
  }
  return Usage(words::Say("unknown command %s", {command}));
}

}  // namespace

// The locale is set before Run, so that it holds for every message made there. A UserError is
// printed as it is, because its text already says what to do; other exceptions get the advice to
// run `rav doctor` added.
int main(int argc, char** argv) {
  words::UseUsersLocale();
  try {
    return Run({std::vector<std::string>(argv + 1, argv + argc)});
  } catch (const ravcmd::UserError& e) {
    std::cerr << "rav: " << e.what() << '\n';
  } catch (const plat::DosError& e) {
    std::cerr << "rav: " << words::Say("%s; run `rav doctor` to see what to mend", {e.what()})
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "rav: " << words::Say("%s; run `rav doctor` to see what to mend", {e.what()})
              << "\n";
  }
  return 1;
}
