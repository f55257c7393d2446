// toudat: the data-file tool. Makes, fills and inspects TOU.DAT files.
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shared/genkin.h"
#include "tools/toudat/toudat.h"

namespace {

std::string UsageText() {
  std::string leftovers;
  for (const auto name : rav::kLeftoverIndexes) {
    leftovers += (leftovers.empty() ? "" : " ") + std::string(name);
  }
  return "usage: toudat create FILE [--no-noidx] [--no-genidx] [--leftover NAME]...\n"
         "       toudat load FILE ROWS.tsv|ROWS.csv\n"
         "       toudat list FILE [--csv]\n"
         "       toudat indexes FILE\n"
         "       toudat add-index FILE NAME\n"
         "       toudat check FILE\n"
         "       toudat imports FILE\n"
         "       toudat undo-import FILE [ID]\n"
         "       toudat move-imports FILE\n"
         "       toudat --help | --version\n"
         "The data-file tool of the package: makes, fills and checks data files (TOU.DAT).\n"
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
         "  " +
         leftovers +
         "\n"
         "Rows are UTF-8 text in the columns NO TUK HIN TEK BUM KAM KAN NYU SYU BIK GAM;\n"
         "amounts in units, with up to four decimals. See toudat(1).\n";
}

int Usage() {
  std::cerr << UsageText();
  return 2;
}

bool EndsWithCsv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw toudat::Error("cannot read " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << UsageText();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "toudat " << RAV_VERSION << '\n';
    return 0;
  }
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  const std::filesystem::path file = args[1];
  if (command == "create") {
    toudat::CreateOptions options;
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
    const auto rows = toudat::ParseRows(ReadAll(args[2]), EndsWithCsv(args[2]));
    toudat::AppendRows(file, rows);
    std::cout << rows.size() << " rows loaded\n";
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
      std::cout << file.string() << ": note: " << note << '\n';
    }
    if (result.Refused()) {
      std::cout << file.string() << ": the programs refuse this file\n";
      return 1;
    }
    std::cout << "ok\n";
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
    std::cout << moved << " imports moved to " << toudat::RecordFile(file).string() << '\n';
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "toudat: " << e.what() << '\n';
    return 1;
  }
}
