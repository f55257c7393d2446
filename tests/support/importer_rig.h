// Running the importer (or any program routine that ends by chaining) inside a
// test: scripted keys, the chain intercepted, and what the program left behind
// at the moment it chained.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen.h"
#include "shared/handover.h"
#include "tests/support/case_name.h"  // the importer's tests name their cases with it
#include "tests/support/drives.h"

namespace testsupport {

struct ProgramRun {
  bool chained = false;
  std::string program;                           // what it chained to
  std::string directoryAtChain;                  // the current drive's current directory then
  std::int16_t returnCode = 0;                   // ReturnCode of the hand-over block then
  std::string dataDirectory;                     // DataDirectory of the hand-over block then
  std::vector<plat::ScreenModel> screensAtKeys;  // the screen as each key was taken
  std::size_t keysTaken() const { return screensAtKeys.size(); }
};

// Runs `body` with the keys scripted and the chain intercepted. A run that asks
// for more keys than given fails with plat::ScriptExhausted.
ProgramRun RunWithKeys(std::vector<std::string> keys, const std::function<void()>& body);
// The same for the importer's RunImporter.
ProgramRun RunImporterWithKeys(std::vector<std::string> keys);

// A hand-over block as the main program leaves it (texts given in UTF-8).
rav::HandOverBlock MainProgramBlock(std::string_view dataDirectory, std::string_view eraUtf8,
                                    std::int16_t year, std::string_view ownerUtf8,
                                    std::int16_t returnCode = 0);

// An installation as the main program leaves it for the importer: drives C and
// D, C:\RAV current with RAV.DER naming C:\RAV\DATA\, an empty TOU.DAT there,
// and a hand-over block with ReturnCode 7 (a value the importer never writes).
struct ImporterInstall {
  static constexpr std::int16_t kCallersReturnCode = 7;
  ImporterInstall();
  ~ImporterInstall();

  TempDrives drives{"CD"};
  std::filesystem::path dataFile;
  void WriteSettings(std::string_view bytes) const;
};

// Shift-JIS bytes of a UTF-8 text, for comparing with the screen.
std::string Sjis(std::string_view utf8);

}  // namespace testsupport
