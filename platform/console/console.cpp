#include "platform/console/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/console/script_keys.h"
#include "platform/dos/chain.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

enum class Mode { kUnset, kScripted, kTerminal };

struct State {
  Mode mode = Mode::kUnset;
  std::deque<std::string> keys;
  int keysTaken = 0;
  std::function<void(const ScreenModel&)> beforeEachKey;
  std::uint64_t watch = 0;  // the registration of beforeEachKey
  HookHandle keysSlot;      // carries the keys used on to a chained program
  std::string dumpFile;
  std::string pictureDir;
  int nextPicture = 0;          // 0: not counted yet
  bool sinceShutdown = true;    // something to record since the last shutdown
  std::string deferredWarning;  // reported once the terminal is restored
  bool settingsRead = false;
  // The last PollKey found no key, and the screen's generation then.
  bool emptyPoll = false;
  std::uint64_t emptyPollGeneration = 0;
  // The last frame sent to the terminal: when, and which generation of the screen.
  std::chrono::steady_clock::time_point lastFrame{};
  std::uint64_t lastFrameGeneration = ~0ULL;
};

struct Wiring {
  TerminalFrontEnd* terminal = nullptr;
  PictureWriter pictures = nullptr;
};

Wiring& W() {
  static Wiring wiring;
  return wiring;
}

State& S() {
  static State state;
  // A chained program takes over the terminal: it is put back first.
  static const HookHandle hooked = OnExec([] { ConsoleShutdown(); });
  return state;
}

TerminalFrontEnd& Terminal() {
  if (W().terminal == nullptr) {
    std::cerr << program_invocation_short_name << ": no terminal front end in this program\n";
    std::exit(1);
  }
  return *W().terminal;
}

bool TerminalActive() { return W().terminal != nullptr && W().terminal->Active(); }
void LeaveTerminal() {
  if (W().terminal != nullptr) W().terminal->Leave();
}

std::string ProgramName() { return program_invocation_short_name; }

std::string Setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Warn(const std::string& message) {
  if (S().mode == Mode::kTerminal && TerminalActive()) {
    if (S().deferredWarning.empty()) S().deferredWarning = message;
  } else {
    std::cerr << ProgramName() << ": " << message << "\n";
  }
}

// The next free picture number of the directory: one more than the highest
// "NNNN-" name there, so that chained programs go on counting.
int FirstFreePictureNumber(const fs::path& dir) {
  int highest = 0;
  std::unique_ptr<host::Directory> listing;
  if (host::Current().OpenDirectory(dir, listing) != 0) return 1;
  int error = 0;
  while (const std::optional<host::Entry> entry = listing->Next(error)) {
    const std::string& name = entry->name;
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) {
      ++digits;
    }
    if (digits == 0 || digits > 9 || digits >= name.size() || name[digits] != '-') continue;
    highest = std::max(highest, std::stoi(name.substr(0, digits)));
  }
  return highest + 1;
}

void WritePictureNow() {
  State& s = S();
  if (s.pictureDir.empty()) return;
  if (W().pictures == nullptr) {
    Warn("pictures are not written by this program");
    s.pictureDir.clear();
    return;
  }
  try {
    const fs::path dir(s.pictureDir);
    if (const int e = host::Current().MakeDirectories(dir); e != 0) {
      host::RaiseHostError(e, host::Names::kDirectory, "cannot make " + dir.string());
    }
    if (s.nextPicture == 0) s.nextPicture = FirstFreePictureNumber(dir);
    char number[16];
    std::snprintf(number, sizeof number, "%04d", s.nextPicture++);
    W().pictures(Screen(), dir / (std::string(number) + "-" + ProgramName() + ".png"));
  } catch (const std::exception& e) {
    Warn(std::string("picture not written: ") + e.what());
  }
}

void WriteDumpNow(const std::string& label) {
  State& s = S();
  if (s.dumpFile.empty()) return;
  const std::string text = "=== " + ProgramName() + ": " + label + " ===\n" + Screen().Dump();
  if (host::Current().AppendToFile(s.dumpFile, text) != 0) {
    Warn("dump not written to " + s.dumpFile);
  }
}

// Everything that watches the screen sees it now.
void Record(const std::string& label, bool beforeKey) {
  State& s = S();
  if (beforeKey && s.beforeEachKey) s.beforeEachKey(Screen());
  WriteDumpNow(label);
  WritePictureNow();
  s.sinceShutdown = true;
}

void ReadSettings() {
  State& s = S();
  if (s.settingsRead) return;
  s.settingsRead = true;
  s.dumpFile = Setting("DOSPLAT_DUMP");
  s.pictureDir = Setting("DOSPLAT_PICTURES");
}

void ChooseFrontEnd() {
  State& s = S();
  if (s.mode != Mode::kUnset) return;
  ReadSettings();
  if (std::getenv("DOSPLAT_KEYS") != nullptr) {
    try {
      for (auto& k : ParseKeyScript(Setting("DOSPLAT_KEYS"))) s.keys.push_back(std::move(k));
    } catch (const std::invalid_argument& e) {
      std::cerr << ProgramName() << ": DOSPLAT_KEYS: " << e.what() << "\n";
      std::exit(2);
    }
    s.mode = Mode::kScripted;
    // A chained program goes on with the keys the programs before it left.
    s.keysSlot = OnChainState(
        "console.keys", [] { return std::to_string(S().keysTaken); },
        [](std::string_view used) {
          State& st = S();
          std::size_t n = 0;
          const auto [end, ec] = std::from_chars(used.data(), used.data() + used.size(), n);
          if (ec != std::errc() || end != used.data() + used.size()) {
            Raise(err::kBadHandOver, "keys used: " + std::string(used));
          }
          n = std::min(n, st.keys.size());
          st.keys.erase(st.keys.begin(), st.keys.begin() + static_cast<std::ptrdiff_t>(n));
          st.keysTaken = static_cast<int>(n);
        });
  } else {
    s.mode = Mode::kTerminal;
    Terminal().Enter();
  }
}

std::string TakeScripted() {
  State& s = S();
  if (s.keys.empty()) throw ScriptExhausted();
  std::string key = std::move(s.keys.front());
  s.keys.pop_front();
  ++s.keysTaken;
  Record("before key " + std::to_string(s.keysTaken) + " (" + KeyName(key) + ")", true);
  return key;
}

// Brings the terminal up to date (it sends only what changed). With `paced`,
// a changed screen goes out no sooner than kFrameMs after the last frame.
void SendFrame(bool paced) {
  State& s = S();
  if (paced && s.lastFrameGeneration != Screen().Generation()) {
    std::this_thread::sleep_until(s.lastFrame + std::chrono::milliseconds(kFrameMs));
  }
  TerminalFrontEnd& terminal = Terminal();
  terminal.Enter();
  terminal.Show(Screen());
  s.lastFrame = std::chrono::steady_clock::now();
  s.lastFrameGeneration = Screen().Generation();
}

std::string TakeFromTerminal(int timeoutMs) {
  SendFrame(false);
  auto key = Terminal().ReadKey(Screen(), timeoutMs);
  if (!key) return "";
  Record("before key (" + KeyName(*key) + ")", true);
  return *key;
}

std::string TakeKey(int timeoutMs) {
  ChooseFrontEnd();
  if (S().mode == Mode::kScripted) return TakeScripted();
  return TakeFromTerminal(timeoutMs);
}

}  // namespace

void ConsoleShutdown(const std::string& label) {
  State& s = S();
  if (s.mode == Mode::kTerminal) LeaveTerminal();
  ReadSettings();
  if (s.sinceShutdown) {
    s.sinceShutdown = false;
    WriteDumpNow(label);
    WritePictureNow();
  }
  if (!s.deferredWarning.empty()) {
    std::cerr << ProgramName() << ": " << s.deferredWarning << "\n";
    s.deferredWarning.clear();
  }
}

ScreenModel& Screen() {
  static ScreenModel screen;
  return screen;
}

void MoveCursor(std::optional<int> row, std::optional<int> column, std::optional<int> visible) {
  Screen().MoveCursor(row, column, visible);
}
void SetColour(int foreground, int background) { Screen().SetColour(foreground, background); }
void ClearScreen() { Screen().ClearScreen(); }
void ResetOutputWindow() { Screen().ResetOutputWindow(); }
void SelectDisplayMode(int mode) { Screen().SelectDisplayMode(mode); }
void DrawBox(int x1, int y1, int x2, int y2) { Screen().DrawBox(x1, y1, x2, y2); }
void PrintText(std::string_view sjisText, bool lineEnd) { Screen().PrintText(sjisText, lineEnd); }
void PrintInteger(long long value) { Screen().PrintInteger(value); }
void PrintPicture(std::string_view picture, Currency value) {
  Screen().PrintPicture(picture, value);
}

// A polling loop waits here up to 30 ms per call. A loop that has changed
// nothing on the screen since its last empty poll is a screen waiting for a
// key: it sleeps until a key, a resize or a signal comes, and does not wake
// up at all in between.
std::string PollKey() {
  State& s = S();
  const bool waiting = s.emptyPoll && Screen().Generation() == s.emptyPollGeneration;
  std::string key = TakeKey(waiting ? -1 : 30);
  s.emptyPoll = key.empty();
  s.emptyPollGeneration = Screen().Generation();
  return key;
}

std::string WaitKey() {
  for (;;) {
    std::string key = TakeKey(-1);
    if (!key.empty()) return key;
  }
}

void Present() {
  State& s = S();
  if (s.mode == Mode::kUnset && std::getenv("DOSPLAT_KEYS") == nullptr &&
      (W().terminal == nullptr || isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)) {
    return;  // no terminal to show anything on; the first key says so
  }
  ChooseFrontEnd();
  if (s.mode == Mode::kTerminal) SendFrame(true);
}

void ConsoleShutdown() {
  if (S().mode == Mode::kTerminal && TerminalActive()) SendFrame(true);
  ConsoleShutdown("at shutdown");
}

void UseTerminalFrontEnd(TerminalFrontEnd* frontEnd) { W().terminal = frontEnd; }
void UsePictureWriter(PictureWriter writer) { W().pictures = writer; }

void UseScriptedKeys(std::vector<std::string> keys) {
  if (S().mode == Mode::kTerminal) LeaveTerminal();
  Screen() = ScreenModel();
  S() = State();
  S().mode = Mode::kScripted;
  S().settingsRead = true;  // in-process scripts write no dumps or pictures
  for (auto& k : keys) S().keys.push_back(std::move(k));
}

HookHandle UseScriptedKeys(std::vector<std::string> keys,
                           std::function<void(const ScreenModel&)> beforeEachKey) {
  UseScriptedKeys(std::move(keys));
  static std::uint64_t lastWatch = 0;
  const std::uint64_t watch = ++lastWatch;
  S().beforeEachKey = std::move(beforeEachKey);
  S().watch = watch;
  return HookHandle([watch] {
    if (S().watch == watch) S().beforeEachKey = {};
  });
}

void ResetConsoleForTests() {
  if (S().mode == Mode::kTerminal) LeaveTerminal();
  Screen() = ScreenModel();
  S() = State();
  W() = Wiring();
}

}  // namespace plat
