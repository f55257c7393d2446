// The rav command's settings file: what it reads, what it refuses and how it
// says so, and that what it writes reads back the same.
#include <gtest/gtest.h>

#include <string>

#include "tools/rav/rav.h"

namespace {

using ravcmd::ParseSettings;
using ravcmd::Settings;
using ravcmd::UserError;

TEST(RavSettings, ReadsDrivesAndStartWithCommentsAndBlanks) {
  const Settings s = ParseSettings(
      "# comment\n\n a = /home/u/Downloads  \r\n  # indented comment\nC=/srv/rav/C#1/\nz = "
      "/usr/libexec/rav\n"
      "start = c:\\RAV\n",
      "rav.conf");
  ASSERT_EQ(s.drives.size(), 3u);
  EXPECT_EQ(s.drives.at('A'), "/home/u/Downloads");
  EXPECT_EQ(s.drives.at('C'), "/srv/rav/C#1/");
  EXPECT_EQ(s.drives.at('Z'), "/usr/libexec/rav");
  EXPECT_EQ(s.start, "C:\\RAV");
  EXPECT_EQ(ravcmd::DriveMapSetting(s),
            "A=/home/u/Downloads;C=/srv/rav/C#1/;Z:ro=/usr/libexec/rav");
}

TEST(RavSettings, AmbiguousWidthIsPassedToThePrograms) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"ambiguous-width = 2\n", "2"},
                                                       {"ambiguous-width = 1\n", "1"},
                                                       {"ambiguous-width = auto\n", ""}};
  for (const auto& [line, width] : cases) {
    const Settings s = ParseSettings(std::string("C = /c\nstart = C:\\RAV\n") + line, "rav.conf");
    EXPECT_EQ(s.ambiguousWidth, width) << line;
  }
}

TEST(RavSettings, WrittenSettingsReadBack) {
  for (const bool plain : {false, true}) {
    Settings s;
    s.drives = {{'A', "/home/u/ダウンロード"}, {'C', "/home/u/.local/share/rav/C"}};
    s.start = "C:\\RAV";
    s.plain = plain;
    const Settings back = ParseSettings(ravcmd::SettingsText(s), "rav.conf");
    EXPECT_EQ(back.drives, s.drives);
    EXPECT_EQ(back.start, s.start);
    EXPECT_EQ(back.plain, plain);
  }
}

// "plain = yes" asks for the screens without additions; no line, or "no",
// for the screens with them.
TEST(RavSettings, ReadsPlain) {
  EXPECT_FALSE(ParseSettings("C = /c\nstart = C:\\RAV\n", "rav.conf").plain);
  EXPECT_TRUE(ParseSettings("C = /c\nplain = yes\nstart = C:\\RAV\n", "rav.conf").plain);
  EXPECT_FALSE(ParseSettings("C = /c\nplain = no\nstart = C:\\RAV\n", "rav.conf").plain);
}

struct Refusal {
  const char* text;
  const char* says;  // a piece of the message: what is wrong and what to do
};

// Each text is refused with words that hold its `says`.
template <std::size_t N>
void ExpectRefused(const Refusal (&cases)[N]) {
  for (const Refusal& c : cases) {
    try {
      ParseSettings(c.text, "rav.conf");
      ADD_FAILURE() << "read: " << c.text;
    } catch (const UserError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.text << "\n  said: " << e.what();
    }
  }
}

TEST(RavSettings, RefusesWhatDoesNotReadAndSaysWhatToDo) {
  const Refusal cases[] = {
      {"C = /c\nstart C:\\RAV\n", "rav.conf, line 2: \"start C:\\RAV\" is not a setting; write"},
      {"C = relative/dir\nstart = C:\\RAV\n",
       "line 1: drive C: \"relative/dir\" is not an absolute"},
      {"C = /a;b\nstart = C:\\RAV\n", "cannot carry a ';'"},
      {"C = /c\nc = /d\nstart = C:\\RAV\n", "line 2: drive C: is mapped twice; keep one"},
      {"CC = /c\nstart = C:\\RAV\n", "\"CC\" is not a setting; the settings are the drive letters"},
      {"C = /c\nstart = RAV\n", "is no DOS directory; write one such as start = C:\\RAV"},
      {"C = /c\n", "no start directory; add a line such as start = C:\\RAV"},
      {"C = /c\nplain = 1\nstart = C:\\RAV\n", "line 2: plain is \"yes\" or \"no\", not \"1\""},
      {"A = /a\nstart = C:\\RAV\n", "lies on drive C:, which no line maps; add a line C = "},
      {"C = /c\nstart = C:\\RAV\nambiguous-width = wide\n",
       "line 3: ambiguous-width \"wide\" is none of 1, 2 and auto"},
  };
  ExpectRefused(cases);
}

}  // namespace

namespace {

// Folder names an attacker or a slip of the hand may hand to rav init: each
// one is either refused where the settings are written, or reads back as the
// very same drive, and no other drive appears.
TEST(RavSettings, HostileFolderNamesAreRefusedOrReadBackExactly) {
  struct Name {
    std::string path;
    bool refused;
  };
  const Name names[] = {
      {"/home/u/dir\nB = /", true},     {"/home/u/dir\rB = /", true},
      {"/home/u/dir\r\nB = /", true},   {std::string("/home/u/d\0ir", 12), true},
      {"/home/u/dir ", true},           {"/home/u/dir\t", true},
      {"/home/u/d\tir", true},          {"/home/u/\x1b[2Jdir", true},
      {"/home/u/dir\x7f", true},        {"/home/u/a;B=/", true},
      {"/home/u/ダウンロード", false},  {"/home/u/a b/ c", false},
      {"/home/u/#dir", false},          {"/home/u/x = y", false},
      {"/home/u/start = C:\\X", false},
  };
  for (const Name& n : names) {
    Settings s;
    s.drives = {{'A', n.path}, {'C', "/srv/rav/C"}};
    s.start = "C:\\RAV";
    std::string text;
    try {
      text = ravcmd::SettingsText(s);
    } catch (const UserError& e) {
      EXPECT_TRUE(n.refused) << "refused: [" << n.path << "]: " << e.what();
      EXPECT_NE(std::string(e.what()).find("cannot be mapped"), std::string::npos) << e.what();
      continue;
    }
    EXPECT_FALSE(n.refused) << "written: [" << n.path << "]";
    const Settings back = ParseSettings(text, "rav.conf");
    EXPECT_EQ(back.drives, s.drives) << "[" << n.path << "]";
    EXPECT_EQ(back.start, s.start);
  }
}

// Lines a hand-edited or planted settings file may hold: a control character
// anywhere in a line is refused (a CR only at the line's end, from a DOS
// editor), and so is a ';' in a host directory.
TEST(RavSettings, ReaderRefusesControlCharactersInALine) {
  const Refusal cases[] = {
      {"A = /a\x01z\nC = /c\nstart = C:\\RAV\n", "line 1: the line holds a control character"},
      {"A = /a\rB = /\nC = /c\nstart = C:\\RAV\n", "line 1: the line holds a control character"},
      {"C = /c\nstart = C:\\RAV\x1b\n", "line 2: the line holds a control character"},
      {"A = /a;B=/\nC = /c\nstart = C:\\RAV\n", "line 1: drive A: the host directory \"/a;B=/\""},
  };
  ExpectRefused(cases);
  const std::string withNul("A = /a\0b\nC = /c\nstart = C:\\RAV\n", 29);
  EXPECT_THROW(ParseSettings(withNul, "rav.conf"), UserError);
  // A DOS line end is no control character of the line.
  EXPECT_EQ(ParseSettings("C = /c\r\nstart = C:\\RAV\r\n", "rav.conf").drives.at('C'), "/c");
}

}  // namespace
