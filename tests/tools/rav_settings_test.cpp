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
      "/usr/lib/rav\n"
      "start = c:\\RAV\n",
      "rav.conf");
  ASSERT_EQ(s.drives.size(), 3u);
  EXPECT_EQ(s.drives.at('A'), "/home/u/Downloads");
  EXPECT_EQ(s.drives.at('C'), "/srv/rav/C#1/");
  EXPECT_EQ(s.drives.at('Z'), "/usr/lib/rav");
  EXPECT_EQ(s.start, "C:\\RAV");
  EXPECT_EQ(ravcmd::DriveMapSetting(s), "A=/home/u/Downloads;C=/srv/rav/C#1/;Z:ro=/usr/lib/rav");
}

TEST(RavSettings, WrittenSettingsReadBack) {
  Settings s;
  s.drives = {{'A', "/home/u/ダウンロード"}, {'C', "/home/u/.local/share/rav/C"}};
  s.start = "C:\\RAV";
  const Settings back = ParseSettings(ravcmd::SettingsText(s), "rav.conf");
  EXPECT_EQ(back.drives, s.drives);
  EXPECT_EQ(back.start, s.start);
}

struct Refusal {
  const char* text;
  const char* says;  // a piece of the message: what is wrong and what to do
};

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
      {"A = /a\nstart = C:\\RAV\n", "lies on drive C:, which no line maps; add a line C = "},
  };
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

}  // namespace
