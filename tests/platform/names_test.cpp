// The 8.3 names under which host files show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/textfile.h"
#include "tests/support/drives.h"

namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using testsupport::TempDrives;

// DOS name of every entry of the current directory, by the content of its file.
std::map<std::string, std::string> NamesByContent() {
  std::array<std::uint8_t, 44> record{};
  plat::Registers regs;
  regs.ax = 0x1A00;
  regs.dsdx = record.data();
  plat::DosCall(0x21, regs);
  std::vector<std::string> names;
  regs = {};
  regs.ax = 0x4E00;
  regs.cx = 0xFF;
  regs.dsdx = const_cast<char*>("*.*");
  for (plat::DosCall(0x21, regs); (regs.flags & plat::kCarryFlag) == 0; plat::DosCall(0x21, regs)) {
    names.emplace_back(reinterpret_cast<const char*>(record.data() + 30));
    regs = {};
    regs.ax = 0x4F00;
  }
  std::map<std::string, std::string> byContent;
  for (const auto& name : names) {
    plat::OpenInput(name, 1);
    byContent[plat::ReadItem(1)] = name;
    plat::CloseFile(1);
  }
  return byContent;
}

void Write(const fs::path& file) { std::ofstream(file) << file.filename().string(); }

TEST(Names, HowHostNamesShow) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  const struct {
    std::string host;
    std::string dos;  // a regular expression
  } cases[] = {
      {"rav.der", "RAV\\.DER"},
      {"Tou.Dat", "TOU\\.DAT"},
      {"NOEXT", "NOEXT"},
      {"12345678.123", "12345678\\.123"},
      {"longfilename.text", "LONGF~[0-9]+\\.TEX|LONGFI~[0-9]\\.TEX"},
      {"my file.txt", "MYFIL~[0-9]+\\.TXT|MYFILE~[0-9]\\.TXT"},
      {"a.b.c", "AB~[0-9]+\\.C"},
      {".profile", "PROFI~[0-9]+|PROFIL~[0-9]"},
      {"ends.", "ENDS~[0-9]+"},
      {"\xe6\x98\x8e\xe7\xb4\xb0.API", "\x96\xbe\x8d\xd7\\.API"},  // 明細.API, from UTF-8
      {"\x96\xbe\x8d\xd7.TXT", "\x96\xbe\x8d\xd7\\.TXT"},          // the same in Shift-JIS bytes
      {"\xf0\x9f\x90\x84.txt", "_~[0-9]+\\.TXT"},                  // no Shift-JIS form
  };
  for (const auto& k : cases) Write(c / k.host);
  const auto names = NamesByContent();
  for (const auto& k : cases) {
    ASSERT_EQ(names.count(k.host), 1u) << k.host;
    EXPECT_THAT(names.at(k.host), MatchesRegex(k.dos)) << k.host;
    EXPECT_LE(names.at(k.host).size(), 12u);
  }
}

TEST(Names, CaseTwinsAndManyLongNamesStayApart) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  for (const char* name : {"data.txt", "DATA.TXT", "Data.txt"}) Write(c / name);
  for (int i = 0; i < 300; ++i) Write(c / ("statement_" + std::to_string(i) + ".api"));
  const auto names = NamesByContent();
  EXPECT_EQ(names.at("DATA.TXT"), "DATA.TXT");  // the one in upper case keeps the name
  EXPECT_THAT(names.at("data.txt"), MatchesRegex("DATA~[0-9]+\\.TXT"));
  EXPECT_THAT(names.at("Data.txt"), MatchesRegex("DATA~[0-9]+\\.TXT"));
  std::set<std::string> unique;
  for (const auto& [host, dos] : names) unique.insert(dos);
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_EQ(names.size(), 303u);  // and each name led back to its own file
}

TEST(Names, AddingFilesLeavesAliasesAlone) {
  TempDrives drives("C");
  const fs::path c = drives.Host('C');
  for (const char* name : {"kessan_2023.api", "kessan_2024.api", "readme.markdown", "Notes.txt"}) {
    Write(c / name);
  }
  const auto before = NamesByContent();
  for (int i = 0; i < 100; ++i) Write(c / ("kessan_new_" + std::to_string(i) + ".api"));
  Write(c / "notes.txt");
  const auto after = NamesByContent();
  for (const auto& [host, dos] : before) EXPECT_EQ(after.at(host), dos) << host;
}

}  // namespace

namespace {

// Thousands of long names with one beginning, as a statement archive holds
// them: every alias is its own, and each still reads as an 8.3 name.
TEST(Names, ThousandsOfLongNamesWithOneBeginning) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 3000; ++i)
    hosts.push_back("statement-download-" + std::to_string(i) + ".api");
  const std::vector<std::string> dos = plat::detail::AssignDosNames(hosts);
  ASSERT_EQ(dos.size(), hosts.size());
  EXPECT_EQ(std::set<std::string>(dos.begin(), dos.end()).size(), hosts.size());
  for (const std::string& name : dos) {
    EXPECT_THAT(name, MatchesRegex("[A-Z0-9_]{1,7}~[0-9]+\\.API")) << name;
    EXPECT_LE(name.find('.'), 8U) << name;
  }
}

}  // namespace
