/*
 * Runs the console services from a list of scripted keys and checks what a program would get: the
 * parsing and naming of keys, the screen at the moment a key is read, and the exit code an outcome
 * of the body leads to. UseScriptedKeys queues the keys and starts a fresh screen; PollKey and
 * WaitKey then take from that one queue, and an optional watch is shown the screen as a key is
 * taken. Queue and screen are shared by the whole process, so a test that reads keys calls
 * UseScriptedKeys first.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include "platform/console/keys.h"
#include "platform/console/script_keys.h"
#include "platform/dos/error.h"
#include "platform/program/run.h"
#include "platform/text/sjis.h"

namespace {

namespace key = plat::key;

TEST(KeyScript, TokensBecomeKeyCodes) {
  struct Case {
    std::string script;
    std::vector<std::string> keys;
  };
  // Outside quotes a key name matches in any case, but a single character stands for itself, so y
  // and Y differ. Inside quotes every character is a key: "Ab c" gives four, the space included.
  for (const Case& c : {
           Case{"F10 F1 UP DOWN LEFT RIGHT",
                {key::kF10, key::kF1, key::kUp, key::kDown, key::kLeft, key::kRight}},
           Case{"ESC ENTER SPACE y Y", {"\x1b", "\r", " ", "y", "Y"}},
           Case{"  f10\tesc\n", {key::Extended(68), "\x1b"}},
           Case{"F2 F9 F11 F12 HOME END PGUP PGDN INS DEL TAB BS",
                {key::Extended(60), key::Extended(67), key::Extended(133), key::Extended(134),
                 key::Extended(71), key::Extended(79), key::Extended(73), key::Extended(81),
                 key::Extended(82), key::Extended(83), "\t", "\b"}},
           Case{"\"Ab c\" 3", {"A", "b", " ", "c", "3"}},
           Case{"\"\"", {}},
           Case{"", {}},
       }) {
    EXPECT_EQ(plat::ParseKeyScript(c.script), c.keys) << c.script;
  }
}

TEST(KeyScript, UnknownTokensAreRefused) {
  for (const char* bad : {"F13", "ENTRE", "UP xx", "\"open"}) {
    EXPECT_THROW(plat::ParseKeyScript(bad), std::invalid_argument) << bad;
  }
}

TEST(KeyScript, KeyNames) {
  EXPECT_EQ(plat::KeyName(key::kF10), "F10");
  EXPECT_EQ(plat::KeyName(key::kEsc), "ESC");
  EXPECT_EQ(plat::KeyName("y"), "y");
  EXPECT_EQ(plat::KeyName(key::Extended(99)), "extended 99");
}

TEST(ScriptedKeys, KeysComeInOrderThenTheScriptRunsOut) {
  std::vector<std::string> seen;
  // The handle needs a name: a temporary would end the watch at once. It is declared after `seen`,
  // so it goes before the vector its callback writes to.
  const plat::HookHandle watch = plat::UseScriptedKeys(
      {key::kF10, "y", key::kEsc},
      [&](const plat::ScreenModel& screen) { seen.push_back(screen.Bytes(1, 1, 5)); });
  plat::PrintText("one");
  EXPECT_EQ(plat::PollKey(), key::kF10);
  plat::MoveCursor(1, 1);
  plat::PrintText("two");
  EXPECT_EQ(plat::WaitKey(), "y");
  plat::PrintText("3");
  EXPECT_EQ(plat::PollKey(), key::kEsc);
  // Running out throws on each further call and does not reach the watch, which is why `seen`
  // holds three screens, not five.
  EXPECT_THROW(plat::PollKey(), plat::ScriptExhausted);
  EXPECT_THROW(plat::WaitKey(), plat::ScriptExhausted);
  EXPECT_EQ(seen, (std::vector<std::string>{"one  ", "two  ", "two3 "}));
}

TEST(ScriptedKeys, TheWatchEndsWithItsHandle) {
  int seen = 0;
  {
    const plat::HookHandle watch =
        plat::UseScriptedKeys({"a", "b"}, [&](const plat::ScreenModel&) { ++seen; });
    EXPECT_EQ(plat::PollKey(), "a");
  }
  EXPECT_EQ(plat::PollKey(), "b");
  EXPECT_EQ(seen, 1);
}

TEST(ScriptedKeys, ExhaustionPassesErrorHandlers) {
  plat::UseScriptedKeys({});
  bool handled = false;
  try {
    try {
      plat::PollKey();
    } catch (const plat::DosError&) {
      handled = true;
    }
  } catch (const plat::ScriptExhausted&) {
  }
  EXPECT_FALSE(handled);
}

TEST(ScriptedKeys, ScreenStartsAfreshAndServicesDrawIntoIt) {
  plat::PrintText("left over");
  plat::UseScriptedKeys({});
  EXPECT_EQ(plat::Screen().Bytes(1, 1, 9), std::string(9, ' '));
  plat::SelectDisplayMode(88);
  plat::SetColour(0, 6);
  plat::MoveCursor(2, 3);
  plat::PrintInteger(5);
  plat::PrintPicture("##", plat::Currency::FromUnits(7));
  plat::DrawBox(0, 0, 8, 8);
  const auto& s = plat::Screen();
  // PrintInteger writes " 5 ", with a place for the sign and a space after; "##" then pads 7 to "
  // 7", together five characters.
  EXPECT_EQ(s.Bytes(2, 3, 5), " 5  7");
  EXPECT_EQ(s.At(2, 3).bg, 6);
  EXPECT_EQ(s.Pixel(8, 8), 6);
  EXPECT_EQ(s.DisplayMode(), 88);
  plat::ClearScreen();
  EXPECT_EQ(s.Pixel(8, 8), -1);
}

TEST(RunMain, OutcomesOfTheBody) {
  struct Case {
    std::function<void()> body;
    int exitCode;
  };
  for (const Case& c : {
           Case{[] {}, 0},
           Case{[] { plat::PollKey(); }, plat::kScriptExhaustedExit},
           Case{[] { plat::Raise(plat::err::kFileNotFound, "X.API"); }, 1},
           Case{[] { throw std::runtime_error("broken"); }, 1},
       }) {
    plat::UseScriptedKeys({});
    EXPECT_EQ(plat::RunMain(c.body), c.exitCode);
    plat::ConsoleShutdown();  // a second shutdown is harmless
  }
}

}  // namespace
