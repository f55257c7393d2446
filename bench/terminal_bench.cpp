// The importer on a real terminal (a pseudo-terminal, TERM=xterm-256color):
//
// 1. The bytes the terminal front end sends for one cursor move (Down) on
//    the review screen, against the bytes of a full repaint of that screen
//    (the one it sends when the program is continued after Ctrl-Z). Also
//    shown, without a target: one mark (Space) and one scroll step.
// 2. The CPU the importer uses and the times it wakes up (voluntary context
//    switches) while a screen waits for a key for 10 s, on the opening
//    screen, the file chooser and the review screen (each polls the
//    keyboard), all three at once; then the time from ESC to the answer.
#include <signal.h>

#include <memory>

#include "bench/bench_support.h"

namespace {

using bench::keys::kDown;

void TerminalBytes(const bench::Installation& inst) {
  auto p = bench::ImporterAt(inst, bench::Screen::kReview);
  const std::string move = p->Press(kDown);
  // The front end sends everything again at its next look after a SIGCONT.
  kill(p->Pid(), SIGCONT);
  const std::string full = p->ReadUntilQuiet(300);
  bench::Expect(full.find(bench::Utf8Title(bench::Screen::kReview)) != std::string::npos,
                "no full repaint after SIGCONT");
  const std::string mark = p->Press(" ");        // marks line 2, the cursor to row 2
  for (int i = 0; i < 12; ++i) p->Press(kDown);  // the cursor to list row 14
  const std::string scroll = p->Press(kDown);
  std::printf(
      "review screen, terminal bytes: cursor move %zu, full repaint %zu, scroll %zu, "
      "mark %zu\n",
      move.size(), full.size(), scroll.size(), mark.size());
  bench::PrintRatio("review screen: bytes for one cursor move / full repaint",
                    static_cast<double>(move.size()) / static_cast<double>(full.size()));
  bench::PrintRatio("review screen: bytes for one scroll step / full repaint",
                    static_cast<double>(scroll.size()) / static_cast<double>(full.size()));
}

// Voluntary context switches of a process so far: each one a wait it began.
long WakeUps(pid_t pid) {
  return bench::ProcStatus(std::to_string(pid), "voluntary_ctxt_switches:");
}

void IdleCpu(const bench::Installation& inst) {
  constexpr double kWait = 10.0;
  const std::pair<bench::Screen, const char*> screens[] = {
      {bench::Screen::kOpening, "opening screen"},
      {bench::Screen::kChooser, "file chooser"},
      {bench::Screen::kReview, "review screen"}};
  std::vector<std::unique_ptr<bench::PtyProgram>> programs;
  for (const auto& s : screens) programs.push_back(bench::ImporterAt(inst, s.first));
  std::vector<double> before;
  std::vector<long> wakeUpsBefore;
  for (const auto& p : programs) {
    before.push_back(bench::CpuSeconds(p->Pid()));
    wakeUpsBefore.push_back(WakeUps(p->Pid()));
  }
  const auto start = bench::Clock::now();
  // Each program's terminal is read in turn while they wait.
  while (bench::SecondsSince(start) < kWait) {
    for (const auto& p : programs) p->Drain(0.05);
  }
  const double waited = bench::SecondsSince(start);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const double used = bench::CpuSeconds(programs[i]->Pid()) - before[i];
    const long wakeUps = WakeUps(programs[i]->Pid()) - wakeUpsBefore[i];
    bench::PrintRatio(
        std::string(screens[i].second) + ": wake-ups a second while waiting for a key",
        static_cast<double>(wakeUps) / waited);
    std::printf("%s: %.3f s CPU in %.2f s waiting for a key\n", screens[i].second, used, waited);
    bench::PrintRatio(std::string(screens[i].second) + ": CPU while waiting for a key / one core",
                      used / waited);
  }
  // After the wait, ESC (which leaves the opening screen) is still answered
  // soon: the lone ESC is a key 25 ms after it came.
  const double answer = programs[0]->SecondsToAnswer("\x1b");
  std::printf("opening screen: ESC answered after %.1f ms\n", answer * 1000);
  bench::PrintRatio("opening screen, after the wait: time to answer ESC / 50 ms", answer / 0.050);
}

}  // namespace

int main() {
  return bench::Main("terminal_bench", [] {
    const bench::Installation inst = bench::LayOut("terminal");
    TerminalBytes(inst);
    IdleCpu(inst);
  });
}
