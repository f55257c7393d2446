// The hint for terminals that keep F1 or F10: which terminals the
// environment marks as keeping them, what the hint says for the keys a
// screen uses, and where it is left out.
#include "platform/console/function_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/text/sjis.h"

namespace {

// Runs the function key hint under a controlled set of environment variables, and then checks how
// it is drawn on the shared screen. An Environment object clears the variables listed here, sets
// those of the case, and puts the earlier values back when it goes out of scope, so the terminal
// the tests run in does not decide the outcome. The table test asks for the hint text and the
// terminal's name under the same settings. A variable that a case sets has to be in this list, or
// it would stay set for later tests.
constexpr const char* kSettings[] = {"VTE_VERSION",           "GNOME_TERMINAL_SERVICE",
                                     "GNOME_TERMINAL_SCREEN", "COLORTERM",
                                     "DOSPLAT_KEYS",          "RAV_PLAIN"};

// The settings of one case, the rest unset; put back afterwards.
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<const char*, const char*>>& set) {
    for (const char* name : kSettings) {
      const char* value = std::getenv(name);
      // The value is copied into a string before the unsetenv below, since the pointer from getenv
      // need not stay valid after it. An empty optional marks a variable that was unset, as
      // distinct from one set to "".
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : set) setenv(name, value, 1);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // A copy would put the settings back a second time, at the end of its own life.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct HintCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> environment;
  bool usesF1, usesF10;
  const char* hint;   // UTF-8; "" for none
  const char* named;  // the terminal rav doctor names; "" for none
};

TEST(FunctionKeyHint, SaysWhichKeyStandsForTheOnesTheTerminalKeeps) {
  const HintCase cases[] = {
      {"no terminal that keeps keys", {}, true, true, "", ""},
      {"a VTE terminal, a screen with both keys",
       {{"VTE_VERSION", "7200"}},
       true,
       true,
       "Ctrl-N で f.10、Ctrl-P で f.1",
       "a terminal built on VTE"},
      {"a VTE terminal, a screen with F10 only",
       {{"VTE_VERSION", "7200"}},
       false,
       true,
       "Ctrl-N で f.10",
       "a terminal built on VTE"},
      {"a VTE terminal, a screen with F1 only",
       {{"VTE_VERSION", "6003"}, {"COLORTERM", "xfce4-terminal"}},
       true,
       false,
       "Ctrl-P で f.1",
       "Xfce Terminal"},
      {"GNOME Terminal",
       {{"GNOME_TERMINAL_SERVICE", ":1.90"}, {"VTE_VERSION", "7200"}},
       true,
       true,
       "Ctrl-N で f.10、Ctrl-P で f.1",
       "GNOME Terminal"},
      {"a screen that uses neither", {{"VTE_VERSION", "7200"}}, false, false, "", ""},
      // Plain mode is the screens' to keep: they show no hint then
      // (rav_terminal.test.sh), whatever this says.
      {"plain mode",
       {{"VTE_VERSION", "7200"}, {"RAV_PLAIN", "1"}},
       true,
       true,
       "Ctrl-N で f.10、Ctrl-P で f.1",
       "a terminal built on VTE"},
      {"no terminal: a key script",
       {{"VTE_VERSION", "7200"}, {"DOSPLAT_KEYS", "F10"}},
       true,
       true,
       "",
       ""},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives until the end of this pass, so both calls below see the case's settings and the next
    // case starts from the restored ones.
    const Environment environment(c.environment);
    EXPECT_EQ(sjis::ToUtf8(plat::FunctionKeyHint(c.usesF1, c.usesF10)), c.hint);
    const auto keeper = plat::TerminalKeepingFunctionKeys();
    if (std::string(c.named).empty()) {
      // With settings present but no name expected, as for the screen that uses neither key, the
      // keeper is not checked.
      if (c.environment.empty()) {
        EXPECT_FALSE(keeper.has_value());
      }
    } else {
      // Stops the test here when empty, as the next lines dereference it; the settings are still
      // put back on the way out.
      ASSERT_TRUE(keeper.has_value());
      EXPECT_EQ(keeper->terminal, c.named);
      EXPECT_FALSE(keeper->howToFree.empty());
    }
  }
}

TEST(FunctionKeyHint, ShownInItsCellWithCursorAndColoursKept) {
  const Environment environment(
      std::vector<std::pair<const char*, const char*>>{{"VTE_VERSION", "7200"}});
  // Colours 0 on 3 differ from the hint's 7 on 0, so a colour left changed would show in the
  // checks at the end.
  plat::SetColour(0, 3);
  plat::MoveCursor(15, 5, 0);
  plat::ShowFunctionKeyHint(1, 62, false, true);
  const plat::ScreenModel& screen = plat::Screen();
  // The width is 14 columns: 6 for Ctrl-N, 2 for the wide で, 4 for f.10 and 2 spaces.
  EXPECT_EQ(screen.Utf8(1, 62, 14), "Ctrl-N で f.10");
  EXPECT_EQ(screen.At(1, 62).fg, 7);
  EXPECT_EQ(screen.At(1, 62).bg, 0);
  EXPECT_EQ(screen.CursorRow(), 15);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.Foreground(), 0);
  EXPECT_EQ(screen.Background(), 3);
}

}  // namespace
