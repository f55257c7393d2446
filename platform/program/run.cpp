#include "platform/program/run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/error.h"
#include "platform/picture/picture.h"
#include "platform/terminal/terminal.h"
#include "platform/text/words.h"

namespace plat {
namespace {

class NcursesTerminal final : public TerminalFrontEnd {
 public:
  void Enter() override { terminal::Enter(); }
  void Show(const ScreenModel& screen) override { terminal::Show(screen); }
  std::optional<std::string> ReadKey(const ScreenModel& screen, int timeoutMs) override {
    return terminal::ReadKey(screen, timeoutMs);
  }
  void Leave() override { terminal::Leave(); }
  bool Active() override { return terminal::Active(); }
};

void WritePng(const ScreenModel& screen, const std::filesystem::path& png) {
  WritePicture(screen, png);
}

// The terminal is all that must be put back.
extern "C" void OnSignal(int sig) {
  terminal::RestoreFromSignal();
  _exit(128 + sig);
}

}  // namespace

int RunMain(const std::function<void()>& body) {
  static NcursesTerminal terminal;
  UseTerminalFrontEnd(&terminal);
  UsePictureWriter(WritePng);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  // A write beyond the file-size limit (ulimit -f) then fails with EFBIG, which
  // the table store reports as a full disk (61), instead of killing the
  // program in the middle of its write.
  signal(SIGXFSZ, SIG_IGN);
  const std::string program = program_invocation_short_name;
  try {
    body();
  } catch (const ScriptExhausted&) {
    ConsoleShutdown("at end: scripted keys used up");
    return kScriptExhaustedExit;
  } catch (const DosError& e) {
    ConsoleShutdown("at end: " + std::string(e.what()));
    std::cerr << program << ": " << words::Say("stopped by %s", {e.what()}) << "\n";
    return 1;
  } catch (const std::exception& e) {
    ConsoleShutdown(std::string("at end: ") + e.what());
    std::cerr << program << ": " << words::Say("stopped: %s", {e.what()}) << "\n";
    return 1;
  }
  ConsoleShutdown("at end");
  return 0;
}

}  // namespace plat
