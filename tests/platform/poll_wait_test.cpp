// PollKey on a terminal: a poll loop that changed nothing on the screen since
// its last empty poll waits for a key without a time limit (the front end then
// sleeps until a key, a resize or a signal); otherwise it looks for 30 ms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace {

class FakeTerminal final : public plat::TerminalFrontEnd {
 public:
  void Enter() override { active_ = true; }
  void Show(const plat::ScreenModel&) override {}
  std::optional<std::string> ReadKey(const plat::ScreenModel&, int timeoutMs) override {
    timeouts.push_back(timeoutMs);
    if (replies.empty()) return std::nullopt;
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
  void Leave() override { active_ = false; }
  bool Active() override { return active_; }

  std::deque<std::optional<std::string>> replies;
  std::vector<int> timeouts;

 private:
  bool active_ = false;
};

TEST(PollKeyOnATerminal, WaitsWithoutATimeLimitOnlyWhenNothingChanged) {
  unsetenv("DOSPLAT_KEYS");
  FakeTerminal terminal;
  plat::UseTerminalFrontEnd(&terminal);
  // The console forgets the terminal before it goes.
  struct Unwire {
    ~Unwire() {
      plat::ConsoleShutdown();
      plat::UseTerminalFrontEnd(nullptr);
    }
  } unwire;
  terminal.replies = {std::nullopt, std::nullopt, std::nullopt, "a", std::nullopt, std::nullopt};
  plat::MoveCursor(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(plat::PollKey(), "");  // the first look
  EXPECT_EQ(plat::PollKey(), "");  // nothing changed: wait for a key
  plat::PrintText("x");
  EXPECT_EQ(plat::PollKey(), "");  // the screen changed: a look
  EXPECT_EQ(plat::PollKey(), "a");
  EXPECT_EQ(plat::PollKey(), "");                   // after a key: a look
  plat::MoveCursor(std::nullopt, std::nullopt, 0);  // hidden already: no change
  EXPECT_EQ(plat::PollKey(), "");
  EXPECT_EQ(terminal.timeouts, (std::vector<int>{30, -1, 30, -1, 30, -1}));
}

}  // namespace
