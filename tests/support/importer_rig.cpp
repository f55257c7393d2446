/*
 * Runs a program routine under scripted keys until it returns or chains, and prepares the
 * installation the importer expects to find. The chain hook records the hand-over block and the
 * current directory at the moment of the chain, and the key hook records the screens; both write
 * into the one ProgramRun that is returned. ImporterInstall sets process-wide state (directory,
 * hand-over block, environment, engine flag), so it has to exist before the run starts.
 */
#include "tests/support/importer_rig.h"

#include <algorithm>

#include "importer/spine.h"
#include "platform/console/console.h"
#include "platform/dos/chain.h"
#include "platform/dos/dos.h"
#include "platform/store/isam.h"
#include "platform/text/sjis.h"
#include "tools/toudat/toudat.h"

namespace testsupport {

ProgramRun RunWithKeys(std::vector<std::string> keys, const std::function<void()>& body) {
  ProgramRun run;
  const plat::HookHandle intercept = plat::InterceptChain([&run](const std::string& program) {
    run.chained = true;
    run.program = program;
    run.directoryAtChain = plat::CurrentDirectory();
    run.returnCode = rav::HandOver().ReturnCode;
    run.dataDirectory = rav::HandOver().DataDirectory;
  });
  const plat::HookHandle watch = plat::UseScriptedKeys(
      std::move(keys),
      [&run](const plat::ScreenModel& screen) { run.screensAtKeys.push_back(screen); });
  try {
    // An intercepted chain leaves the body by exception, which is the normal end here. A body that
    // simply returns leaves `chained` false, and other exceptions, ScriptExhausted among them, go
    // on to the test.
    body();
  } catch (const plat::ChainIntercepted&) {
  }
  return run;
}

ProgramRun RunImporterWithKeys(std::vector<std::string> keys) {
  return RunWithKeys(std::move(keys), [] { stmtimp::RunImporter(); });
}

rav::HandOverBlock MainProgramBlock(std::string_view dataDirectory, std::string_view eraUtf8,
                                    std::int16_t year, std::string_view ownerUtf8,
                                    std::int16_t returnCode) {
  rav::HandOverBlock block;
  block.DataDirectory = std::string(dataDirectory);
  // Fixed brings the text to the field's own size, so the copy fills the whole field and nothing
  // of its initial contents remains.
  const std::string era = sjis::Fixed(sjis::FromUtf8(eraUtf8), block.FiscalEra.size());
  std::copy(era.begin(), era.end(), block.FiscalEra.begin());
  block.FiscalYear = year;
  const std::string owner = sjis::Fixed(sjis::FromUtf8(ownerUtf8), block.OwnerName.size());
  std::copy(owner.begin(), owner.end(), block.OwnerName.begin());
  block.ReturnCode = returnCode;
  return block;
}

ImporterInstall::ImporterInstall() {
  dataFile = drives.MakeDir("C:\\RAV\\DATA") / "TOU.DAT";
  toudat::CreateDataFile(dataFile);
  WriteSettings("C:\\RAV\\DATA\\\r\n1\r\n");
  plat::ChangeDirectory("C:\\RAV");
  rav::HandOver() = MainProgramBlock("C:\\OLD\\", "令和", 8, "見本　太郎", kCallersReturnCode);
  plat::isam::SetEngineResident(true);
  plat::SetEnvironment("PATH=C:\\DOS");
}

// The engine flag and the routines for states 1 to 3 outlive this object, so what a test changed
// in them is set again here.
ImporterInstall::~ImporterInstall() {
  plat::isam::SetEngineResident(true);
  for (int state : {1, 2, 3}) stmtimp::ReplaceStateRoutine(state, {});
}

void ImporterInstall::WriteSettings(std::string_view bytes) const {
  drives.WriteFile("C:\\RAV\\RAV.DER", bytes);
}

std::string Sjis(std::string_view utf8) { return sjis::FromUtf8(utf8); }

}  // namespace testsupport
