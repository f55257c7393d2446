// `rav split`: a download of more than 800 detail lines as parts the importer
// reads whole.
#include "tools/rav/split.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"
#include "tests/support/importer_rig.h"
#include "tools/rav/rav.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Sjis;

// The running number makes each line different, so a line that is lost, doubled or moved shows up
// when the parts are joined again.
std::string Detail(int n, std::string_view end = "\r\n") {
  return Sjis("明細") + "\t" + std::to_string(n) + "\t1\t2" + std::string(end);
}

std::string Head() { return Sjis("ヘッダ") + "\t1\r\n" + Sjis("口座") + "\t2\r\n"; }
std::string Tail() { return Sjis("トレーラ") + "\r\n" + Sjis("エンド") + "\r\n"; }

// The extra text goes in right after detail 801, the first line of a second part; with 800 details
// or fewer it is left out. A bare line feed ends each seventh line, so a splitter that evened out
// line ends would fail the comparison.
std::string Download(int details, std::string_view extra = "") {
  std::string body;
  for (int n = 1; n <= details; ++n) {
    body += Detail(n, n % 7 == 0 ? "\n" : "\r\n");  // line ends stay as they were
    if (n == 801) body += extra;
  }
  return Head() + body + Tail();
}

int Details(const std::string& bytes) {
  int n = 0;
  // The search starts again one byte past the last hit; without that step it would find the same
  // place forever.
  for (std::size_t at = 0; (at = bytes.find(Sjis("明細"), at)) != std::string::npos; ++at) ++n;
  return n;
}

// The two lists run side by side: names[i] and details[i] describe part i, so they must have the
// same length.
struct SplitCase {
  const char* name;
  std::string bytes;
  std::string hostName;
  std::vector<std::string> names;  // none: no split
  std::vector<int> details;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, KeepsHeaderAndTrailerInEveryPart) {
  const SplitCase& c = GetParam();
  const auto parts = ravcmd::SplitDownload(c.bytes, c.hostName);
  // This has to stop the test, because the loop below uses the index of a part to read both
  // expected lists.
  ASSERT_EQ(parts.size(), c.names.size());
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].name, c.names[i]);
    EXPECT_EQ(Details(parts[i].bytes), c.details[i]) << i;
    EXPECT_TRUE(parts[i].bytes.starts_with(Head())) << i;
    EXPECT_TRUE(parts[i].bytes.ends_with(Tail())) << i;
    // Cuts the repeated header and trailer off, so that only the part's own lines are joined.
    joined +=
        parts[i].bytes.substr(Head().size(), parts[i].bytes.size() - Head().size() - Tail().size());
  }
  // Nothing lost or changed between the header and the trailer.
  if (!parts.empty()) {
    EXPECT_EQ(Head() + joined + Tail(), c.bytes);
  }
}

// A name keeps eight bytes before the dot, so "_1" leaves six for the stem. Three Japanese
// characters of two Shift-JIS bytes fill them, blanks drop out ("my statement" gives MYSTAT), and
// a stem with nothing usable becomes PART. With 1700 details the split is 800, 800 and 100.
INSTANTIATE_TEST_SUITE_P(
    Downloads, Split,
    ::testing::Values(
        SplitCase{"NineHundredLines",
                  Download(900),
                  "ja0504.api",
                  {"JA0504_1.API", "JA0504_2.API"},
                  {800, 100}},
        SplitCase{"ExactlyEightHundredIsNotSplit", Download(800), "ja0504.api", {}, {}},
        SplitCase{
            "EightHundredAndOne", Download(801), "JA.API", {"JA_1.API", "JA_2.API"}, {800, 1}},
        SplitCase{"ALineBetweenDetailsStaysWithTheOneBeforeIt",
                  Download(1700, Sjis("小計") + "\r\n"),
                  "入出金明細_20260228.API",
                  {"入出金_1.API", "入出金_2.API", "入出金_3.API"},
                  {800, 800, 100}},
        SplitCase{"NamesWithoutUsableCharacters",
                  Download(900),
                  "....API",
                  {"PART_1.API", "PART_2.API"},
                  {800, 100}},
        SplitCase{"LongStemWithBlanks",
                  Download(900),
                  "my statement.api",
                  {"MYSTAT_1.API", "MYSTAT_2.API"},
                  {800, 100}},
        SplitCase{"NoDetailLine", Head() + Tail(), "x.api", {}, {}}),
    testsupport::CaseName{});

TEST(Split, TenPartsKeepEightThreeNames) {
  // 8001 lines make ten full parts and one of a single line. The tenth part's "_10" takes three
  // bytes, so its stem shrinks to five: JA050.
  const auto parts = ravcmd::SplitDownload(Download(10 * 800 + 1), "ja0504.api");
  ASSERT_EQ(parts.size(), 11u);
  EXPECT_EQ(parts[9].name, "JA050_10.API");
}

class SplitFile : public ::testing::Test {
 protected:
  testsupport::TempDrives drives_{"A"};
  // Must stay below drives_: members are initialised in the order they are declared, and this one
  // uses the drives.
  fs::path dir_ = drives_.MakeDir("A:\\DL");
};

TEST_F(SplitFile, WritesThePartsBesideItUnderTheirDosNames) {
  drives_.WriteFile("A:\\DL\\ja0504.api", Download(900));
  std::ostringstream out;
  ravcmd::SplitDownloadFile(dir_ / "ja0504.api", out);
  for (const char* name : {"JA0504_1.API", "JA0504_2.API"}) {
    // The chooser shows the part under the name it was given.
    EXPECT_EQ(plat::FindFile(std::string("A:\\DL\\") + name), std::string("A:\\DL\\") + name);
    std::ifstream in(dir_ / name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(Details(bytes), std::string(name) == "JA0504_1.API" ? 800 : 100);
  }
  EXPECT_NE(out.str().find("2 parts"), std::string::npos) << out.str();
}

TEST_F(SplitFile, RefusesANameTakenInAnyCaseAndWritesNothing) {
  drives_.WriteFile("A:\\DL\\ja0504.api", Download(900));
  // The name of the second part is taken, in lower case. The host may see two different names, DOS
  // sees one. Part 1 must not appear either, so the names have to be checked before the first
  // write.
  drives_.WriteFile("A:\\DL\\ja0504_2.api", "mine");
  std::ostringstream out;
  EXPECT_THROW(ravcmd::SplitDownloadFile(dir_ / "ja0504.api", out), ravcmd::UserError);
  EXPECT_FALSE(fs::exists(dir_ / "JA0504_1.API"));
  std::ifstream in(dir_ / "ja0504_2.api");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

TEST_F(SplitFile, RefusesWhatIsNoFile) {
  // Opening a pipe that nobody writes to would block, so the kind of file has to be found out
  // before it is opened.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.api").c_str(), 0600), 0);
  std::ostringstream out;
  EXPECT_THROW(ravcmd::SplitDownloadFile(dir_ / "pipe.api", out), ravcmd::UserError);
  EXPECT_THROW(ravcmd::SplitDownloadFile(dir_ / "missing.api", out), ravcmd::UserError);
}

TEST_F(SplitFile, ASmallFileIsLeftAlone) {
  drives_.WriteFile("A:\\DL\\ja0504.api", Download(10));
  std::ostringstream out;
  ravcmd::SplitDownloadFile(dir_ / "ja0504.api", out);
  // The one entry left is the download itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_NE(out.str().find("nothing written"), std::string::npos);
}

}  // namespace
