// Chaining from one test program to another, and the chained state.
#include "platform/dos/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "tests/support/drives.h"
#include "tests/support/e2e_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::TempDrives;
using Lines = std::map<std::string, std::string>;

// RAV_BUILD_DIR is a string the compiler is given, so the helper programs are looked up in the
// build tree and have to be built there before these tests run.
const fs::path kPrograms = fs::path(RAV_BUILD_DIR) / "tests" / "programs";

// The status starts at -1, so an Outcome that no run has filled in does not pass for a successful
// exit.
struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a program with exactly the given environment ("NAME=value" entries);
// what it printed.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  // The first element is the program's own path, as argv[0]; the caller's arguments follow it.
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> settings;
  for (const std::string& e : env) {
    // Only the first "=" splits an entry, because a drive setting has more of them:
    // "DOSPLAT_DRIVES=C=/a;D=/b" gives the name DOSPLAT_DRIVES and the value "C=/a;D=/b". An entry
    // without "=" becomes a name with an empty value, and a later entry of the same name replaces
    // an earlier one.
    const std::size_t eq = e.find('=');
    settings[e.substr(0, eq)] = eq == std::string::npos ? "" : e.substr(eq + 1);
  }
  const testsupport::ProcessResult run =
      testsupport::RunProcess(argv, settings, testsupport::Environment::kOnlyGiven);
  return {run.status, run.output};
}

// Reads a program's output as "name=value" lines, split at the first "=". Lines without one are
// skipped, and of a name printed twice the last value stays.
Lines Parse(const std::string& out) {
  Lines lines;
  std::size_t at = 0;
  while (at < out.size()) {
    // For a last line without a newline, find gives npos and the minimum brings that back to the
    // end of the text; `at` then becomes size + 1 and the loop ends.
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return lines;
}

// Each test gets temporary C and D drives of its own, and programs run as separate processes that
// learn of these drives through the environment Env builds.
class ChainTest : public ::testing::Test {
 protected:
  ChainTest() {
    drives_.MakeDir("C:\\FARM\\DATA");
    drives_.MakeDir("D:\\WORK");
  }
  std::string DriveSetting() const {
    return "DOSPLAT_DRIVES=C=" + drives_.Host('C').string() + ";D=" + drives_.Host('D').string();
  }
  // The extra entries come last, so one with the name of a default replaces it when RunProgram
  // fills its map.
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    std::vector<std::string> env{DriveSetting(), "PATH=/usr/bin:/bin", "DOSPLAT_KEYS=abc"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  // The host name is the exact spelling on disk, which may differ from the name a program chains
  // to. WORK must exist already, and the permissions make the copy executable.
  void Install(const std::string& program, const std::string& hostName) const {
    const fs::path dest = drives_.Host('D') / "WORK" / hostName;
    fs::copy_file(kPrograms / program, dest, fs::copy_options::overwrite_existing);
    fs::permissions(dest, fs::perms::owner_all);
  }
  void InstallReport(const std::string& hostName) const { Install("chain_report", hostName); }
  TempDrives drives_{"CD"};
};

TEST_F(ChainTest, EverythingArrivesIntact) {
  // The name on disk and the name asked for differ in case, in extension or by a full path, and
  // each pair has to reach the same report program.
  const struct {
    const char* hostName;
    const char* program;
  } cases[] = {
      {"REPORT.EXE", "REPORT.EXE"},
      {"report", "REPORT.EXE"},
      {"Report.Exe", "report.exe"},
      {"report", "D:\\WORK\\REPORT"},
      // Through a program that touches nothing and chains on (to REPORT.EXE).
      {"REPORT.EXE", "RELAY.EXE"},
  };
  for (const auto& c : cases) {
    // WORK is emptied for each case; otherwise the REPORT.EXE of the first case would still be
    // there to answer for the "report" of the second.
    fs::remove_all(drives_.Host('D') / "WORK");
    drives_.MakeDir("D:\\WORK");
    InstallReport(c.hostName);
    Install("chain_relay", "RELAY.EXE");
    const Outcome run = RunProgram(kPrograms / "chain_first", {c.program}, Env());
    // A failed run stops the test here, before the at() calls below would throw on lines that were
    // not printed.
    ASSERT_EQ(run.status, 0) << c.hostName << "\n" << run.out;
    const Lines got = Parse(run.out);
    EXPECT_EQ(got.at("current"), "D:\\WORK") << c.hostName;
    EXPECT_EQ(got.at("C"), "C:\\FARM\\DATA " + drives_.Host('C').string());
    EXPECT_EQ(got.at("D"), "D:\\WORK " + drives_.Host('D').string());
    // The environment given to the first program maps only C and D, so E, which lies on C's FARM
    // directory, cannot come from DOSPLAT_DRIVES.
    EXPECT_EQ(got.at("E"), "E:\\DATA " + (drives_.Host('C') / "FARM").string());
    EXPECT_EQ(got.at("PATH"), "C:\\RAV");
    EXPECT_EQ(got.at("KEY"), "926c");
    EXPECT_EQ(got.at("hostPATH"), "/usr/bin:/bin");  // the host's own PATH untouched
    EXPECT_EQ(got.at("keys"), "abc");                // other settings kept as they are
    EXPECT_EQ(got.at("slot"), "slot-42");
    // The third byte is zero and two later ones are above 7f, so a block cut at a zero byte or
    // treated as plain text would show here.
    EXPECT_EQ(got.at("block"), "48420081ff656e64");  // written by the before-chain hook
    EXPECT_THAT(got.at("state"), StartsWith("DOSPLAT1:"));
  }
}

TEST_F(ChainTest, MissingOrUnusableProgramRaises) {
  EXPECT_EQ(RunProgram(kPrograms / "chain_first", {"NOSUCH.EXE"}, Env()).out.substr(0, 9),
            "error 53:");
  drives_.WriteFile("D:\\WORK\\PLAIN.EXE", "not a program");
  // Read permission alone leaves the file present but not executable, which is error 70 and not
  // the 53 of a missing file.
  fs::permissions(drives_.Host('D') / "WORK" / "PLAIN.EXE", fs::perms::owner_read);
  EXPECT_EQ(RunProgram(kPrograms / "chain_first", {"PLAIN.EXE"}, Env()).out.substr(0, 9),
            "error 70:");
  drives_.WriteFile("D:\\WORK\\BROKEN.EXE", "not a program");
  fs::permissions(drives_.Host('D') / "WORK" / "BROKEN.EXE", fs::perms::owner_all);
  // This file may be executed but is no program, so the failure comes later than the permission
  // check; only the prefix is compared, and the number is left open.
  EXPECT_EQ(RunProgram(kPrograms / "chain_first", {"BROKEN.EXE"}, Env()).out.substr(0, 6),
            "error ");
}

TEST_F(ChainTest, StateThatDoesNotDecodeIsRefused) {
  InstallReport("REPORT.EXE");
  // A real state is taken from a working chain first, so that each damaged copy below differs from
  // a good one in a single respect.
  const std::string state =
      Parse(RunProgram(kPrograms / "chain_first", {"REPORT.EXE"}, Env()).out).at("state");
  ASSERT_THAT(state, StartsWith("DOSPLAT1:"));
  std::string flipped = state;
  // The prefix takes 9 characters, so index 20 is the twelfth hex digit: in the layout of
  // GoldenBytes, the low digit of the first drive's letter ("43" becomes "40"). It stays a hex
  // digit and the length stays even, so only the checksum can notice.
  flipped[20] = flipped[20] == '0' ? '1' : '0';
  // Which check answers depends on the damage: one digit less makes the count odd, while ten less
  // drop five whole bytes, pass the parity check and fail on the checksum.
  const struct {
    const char* what;
    std::string state;
    const char* why;
  } cases[] = {
      {"not ours", "garbage", "does not begin with"},
      {"another version", "DOSPLAT2:" + state.substr(9), "does not begin with"},
      {"not hex", "DOSPLAT1:zz", "no hex digit"},
      {"odd length", state.substr(0, state.size() - 1), "odd number"},
      {"one digit changed", flipped, "checksum"},
      {"cut short", state.substr(0, state.size() - 10), "checksum"},
      {"empty record", "DOSPLAT1:", "cut short"},
  };
  for (const auto& c : cases) {
    const Outcome run =
        RunProgram(kPrograms / "chain_report", {}, Env({"DOSPLAT_STATE=" + c.state}));
    // The report is expected even though the program exits with 1, since its lines show what state
    // it was left with.
    const Lines got = Parse(run.out);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_THAT(run.out, HasSubstr("error 90: the chained state (DOSPLAT_STATE) does not decode: "))
        << c.what;
    EXPECT_THAT(run.out, HasSubstr(c.why)) << c.what;
    // Nothing of it is used: drives and directories as when started from a shell.
    EXPECT_EQ(got.at("current"), "C:\\") << c.what;
    EXPECT_EQ(got.at("PATH"), "") << c.what;
    EXPECT_EQ(got.count("slot"), 0u) << c.what;
    // The line is absent here, whereas a plain start from a shell prints it with an empty value.
    EXPECT_EQ(got.count("block"), 0u) << c.what;
  }
}

TEST_F(ChainTest, StartedFromAShell) {
  const struct {
    std::optional<std::string> start;
    std::string current;  // or the error line
  } cases[] = {
      {std::nullopt, "C:\\"}, {"C:\\FARM\\DATA", "C:\\FARM\\DATA"}, {"d:\\work", "D:\\WORK"},
      {"D:", "D:\\"},         {"C:\\NOSUCH", "error 76"},           {"Q:\\", "error 68"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> more;
    if (c.start) more.push_back("DOSPLAT_START=" + *c.start);
    const Outcome run = RunProgram(kPrograms / "chain_report", {}, Env(more));
    // Rows that expect an error are told apart by their text. They must have a start directory, as
    // the failure message dereferences it.
    if (c.current.rfind("error", 0) == 0) {
      EXPECT_THAT(run.out, StartsWith(c.current)) << *c.start;
      continue;
    }
    const Lines got = Parse(run.out);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(got.at("current"), c.current);
    EXPECT_EQ(got.at("block"), "");
    EXPECT_EQ(got.at("PATH"), "");
  }
  // A drive setting that does not read leaves no drive mapped, and says why.
  const Outcome bad = RunProgram(kPrograms / "chain_report", {}, {"DOSPLAT_DRIVES=C:/x"});
  // The entry "C:/x" lacks the "=" that DriveSetting puts between a drive letter and its host
  // directory.
  EXPECT_THAT(bad.out, HasSubstr("error 68"));
  EXPECT_THAT(bad.out, HasSubstr("DOSPLAT_DRIVES: bad entry \"C:/x\""));
}

// The chained state byte for byte: the record (current drive; the drives with
// their host directories and current directories; the environment; the
// COMMON block; the named slots; counts and lengths 32 bits little-endian),
// its CRC-32, all in lower-case hex after "DOSPLAT1:".
TEST(ChainState, GoldenBytes) {
  plat::detail::DosState state;
  state.current = 'C';
  state.drives['C'] = {"/h/c", {"FARM", "DATA"}};
  state.environment = {{"PATH", "C:\\RAV"}};
  // The length is given because the literal holds a zero byte; without it the string would end
  // after "HB".
  state.common = std::string("HB\x00\xff", 4);
  const std::map<std::string, std::string> slots = {{"keys", "3"}};
  // Each string follows its length in bytes and each list its count: C:\RAV is 06000000 and six
  // bytes, and the current directory is 02000000 and then its two names.
  const std::string golden =
      "DOSPLAT1:"
      // The current drive.
      "43"
      // One drive: C, its host directory "/h/c", its current directory FARM\DATA.
      "01000000"
      "43"
      "040000002f682f63"
      "02000000"
      "040000004641524d"
      "0400000044415441"
      // One environment entry: PATH, C:\RAV.
      "01000000"
      "0400000050415448"
      "06000000433a5c524156"
      // The COMMON block.
      "04000000484200ff"
      // One slot: keys, 3.
      "01000000"
      "040000006b657973"
      "0100000033"
      // The CRC-32 of all before.
      "3ab32495";
  EXPECT_EQ(plat::detail::EncodeChainState(state, slots), golden);

  plat::detail::DosState applied;
  // Decoding starts from the literal, not from the encoder's output, so a mistake shared by both
  // directions cannot cancel out.
  plat::detail::ApplyChainState(golden, applied);
  EXPECT_EQ(applied.current, 'C');
  // This must come before the lookups below, since indexing would create a missing drive.
  ASSERT_EQ(applied.drives.count('C'), 1u);
  EXPECT_EQ(applied.drives['C'].host, "/h/c");
  EXPECT_EQ(applied.drives['C'].dir, (std::vector<std::string>{"FARM", "DATA"}));
  EXPECT_EQ(applied.environment, state.environment);
  EXPECT_EQ(applied.common, state.common);
  // The slots are a separate argument when encoding, but decoding puts them into the state itself.
  EXPECT_EQ(applied.incomingSlots, slots);
}

TEST(ChainInProcess, InterceptedChainRunsTheHooksAndThrows) {
  TempDrives drives("C");
  std::vector<std::string> seen;
  const plat::HookHandle before = plat::OnBeforeChain([&] { seen.push_back("before"); });
  plat::HookHandle intercept =
      plat::InterceptChain([&](const std::string& program) { seen.push_back(program); });
  try {
    // The intercepting hook returns normally; it is ChainTo that then throws, so control does not
    // come back to the next line.
    plat::ChainTo("RAV.EXE");
    ADD_FAILURE() << "returned";
  } catch (const plat::ChainIntercepted& e) {
    EXPECT_EQ(e.program, "RAV.EXE");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "RAV.EXE"}));
  intercept.Reset();
  // Without the seam a missing program raises before anything is torn down.
  seen.clear();
  try {
    plat::ChainTo("RAV.EXE");
  } catch (const plat::DosError& e) {
    EXPECT_EQ(e.number(), plat::err::kFileNotFound);
  }
  // The before-chain hook is still registered, so an empty list shows that the program was looked
  // for before the hook could run.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(plat::CommonBlock(), "");  // started from a shell: an empty block
}

}  // namespace

namespace {

TEST(ChainInProcess, AHookGoesWithItsHandle) {
  TempDrives drives("C");
  std::vector<std::string> ran;
  // The interception lasts only for this call, and makes ChainTo throw instead of looking for
  // RAV.EXE, which the empty drive does not have. The result is the names of the before-chain
  // hooks that ran, in order of registration.
  auto chain = [&] {
    ran.clear();
    const plat::HookHandle intercept = plat::InterceptChain([](const std::string&) {});
    EXPECT_THROW(plat::ChainTo("RAV.EXE"), plat::ChainIntercepted);
    return ran;
  };
  plat::HookHandle first = plat::OnBeforeChain([&] { ran.push_back("first"); });
  {
    const plat::HookHandle second = plat::OnBeforeChain([&] { ran.push_back("second"); });
    EXPECT_EQ(chain(), (std::vector<std::string>{"first", "second"}));
  }
  EXPECT_EQ(chain(), (std::vector<std::string>{"first"}));
  // The registration moves with the handle, so from here only `moved` can remove the hook.
  plat::HookHandle moved = std::move(first);
  // Moved from, on purpose: its Reset removes nothing.
  first.Reset();  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(chain(), (std::vector<std::string>{"first"}));
  moved.Reset();
  EXPECT_EQ(chain(), (std::vector<std::string>{}));

  // A place of one hook: the handle of a replaced hook leaves its successor.
  plat::HookHandle outer =
      plat::InterceptChain([&](const std::string&) { ran.push_back("outer"); });
  // This displaces the outer hook at once, while the outer handle is still held.
  plat::HookHandle inner =
      plat::InterceptChain([&](const std::string&) { ran.push_back("inner"); });
  outer.Reset();
  ran.clear();
  EXPECT_THROW(plat::ChainTo("RAV.EXE"), plat::ChainIntercepted);
  EXPECT_EQ(ran, (std::vector<std::string>{"inner"}));
  inner.Reset();
  // Removing the inner hook does not bring the outer one back: the chain is no longer intercepted
  // and fails on the missing file.
  EXPECT_EQ(testsupport::ErrorOf([] { plat::ChainTo("RAV.EXE"); }), plat::err::kFileNotFound);
}

}  // namespace
