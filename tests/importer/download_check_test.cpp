// What the reading of a download file lost: the lines beginning with "明細"
// that no item took (a quote swallowing the lines after it), and the lines a
// comma cut short; with the reader itself, whose rules stay as they are.
#include "importer/download_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/globals.h"
#include "importer/reader.h"
#include "platform/dos/textfile.h"
#include "tests/support/drives.h"
#include "tests/support/e2e_chosen.h"
#include "tests/support/importer_rig.h"
#include "tests/support/importstep_lines.h"

namespace stmtimp {
namespace {

using testsupport::DetailFields;
using testsupport::DetailLine;
using testsupport::Sjis;

std::string Detail(const std::string& amount = "1000") {
  DetailFields f;
  f.amount = amount;
  return DetailLine(f);
}

class DownloadCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ChooseDownloadFile("C:\\DL", "TEST.API"); }
  void TearDown() override { plat::CloseAllFiles(); }

  struct Outcome {
    int lines = 0;  // read into the list
    ReadingLoss loss;
  };
  Outcome Read(const std::string& bytes) {
    drives_.WriteFile("C:\\DL\\TEST.API", bytes);
    StatementList list(kStatementSlots);
    const DownloadReading reading = ReadDownloadFile(list, "C:\\DL\\TEST.API");
    plat::CloseFile(kDownloadChannel);
    Outcome o;
    while (o.lines < kStatementCapacity && list[static_cast<std::size_t>(o.lines) + 1].lineNo > 0) {
      ++o.lines;
    }
    o.loss = reading.loss;
    return o;
  }

  testsupport::TempDrives drives_{"C"};
};

TEST_F(DownloadCheckTest, CountsTheLinesTheReadingLost) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int read;
    int notRead;
    std::vector<std::int16_t> cut;
  };
  const std::string d = Detail();
  const std::vector<Case> cases = {
      {"WellFormed", {d, d, d}, 3, 0, {}},
      {"BlanksBeforeTheMark", {"  " + d, d}, 2, 0, {}},
      // The third line opens a quoted item that runs to the quote in the
      // fifth: lines 4 and 5 are swallowed, the third is not a line of the
      // file beginning with "明細".
      {"QuoteOpensTheThirdLine", {d, d, "\"" + d, d, Sjis("明細\"") + "\t1", d}, 4, 2, {}},
      {"QuoteThatNeverCloses", {d, "\"xyz", d, d}, 1, 2, {}},
      {"QuotedLineOfItsOwn", {d, "\"" + d + "\"", d}, 3, 0, {}},
      {"AmountWithAComma", {d, Detail("1,000"), d, Detail("2,500,000")}, 4, 0, {2, 4}},
      {"QuoteAndComma", {Detail("1,000"), "\"x", d}, 1, 1, {1}},
      {"DetailMarkAfterAComma", {"x," + d, d}, 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Read(testsupport::DownloadFileText(c.lines));
    EXPECT_EQ(o.lines, c.read);
    EXPECT_EQ(o.loss.notRead, c.notRead);
    EXPECT_EQ(o.loss.cutByComma, c.cut);
  }
}

// A line ends at CR, at LF or at both, and the examiner takes the file in
// whatever pieces the reading hands it: each way finds the same lines.
TEST(DownloadExaminerTest, FindsTheDetailLinesWhateverEndsThemAndHoweverCut) {
  struct Case {
    std::string name;
    std::string bytes;
    int detailLines;
  };
  const std::string d = Detail();
  const std::string mark = Sjis("明細");
  const std::vector<Case> cases = {
      {"CrLf", d + "\r\n" + d + "\r\n" + d + "\r\n", 3},
      {"CrOnly", d + "\r" + d + "\r" + d + "\r", 3},
      {"LfOnly", d + "\n" + d + "\n" + d, 3},
      {"Mixed", d + "\r" + d + "\n" + "x" + mark + "\r\n" + "  " + d + "\n\r" + d, 4},
      {"MarkInsideALine", "x" + mark + "\r" + mark + mark + "\n", 1},
      {"HalfAMarkAtTheEnd", d + "\r" + mark.substr(0, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FactsOf("X", c.bytes).detailLines, c.detailLines);
    for (std::size_t piece = 1; piece <= 7; ++piece) {
      SCOPED_TRACE(piece);
      DownloadExaminer examiner("X");
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        examiner.Take(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(examiner.Done().detailLines, c.detailLines);
    }
  }
}

TEST_F(DownloadCheckTest, LinesBehindTheCapacityAreNotCountedAsLost) {
  const Outcome o = Read(testsupport::NumberedDownloadFile(kStatementCapacity + 5));
  EXPECT_EQ(o.lines, kStatementCapacity);
  EXPECT_EQ(o.loss.notRead, 0);
}

TEST_F(DownloadCheckTest, TheFileIsKnownByItsSizeAndContent) {
  const std::string bytes = testsupport::NumberedDownloadFile(3);
  drives_.WriteFile("C:\\DL\\TEST.API", bytes);
  StatementList list(kStatementSlots);
  const DownloadFacts facts = ReadDownloadFile(list, "C:\\DL\\TEST.API").facts;
  plat::CloseFile(kDownloadChannel);
  EXPECT_EQ(facts.path, "C:\\DL\\TEST.API");
  EXPECT_EQ(facts.size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(facts.hash, rav::Sha256(bytes));
  EXPECT_EQ(facts.detailLines, 3);
  EXPECT_EQ(FactsOf("X", bytes).hash, facts.hash);
  EXPECT_NE(FactsOf("X", bytes + " ").hash, facts.hash);
}

// A file beyond the list's capacity is known by all of its bytes, also those
// behind the lines the list holds.
TEST_F(DownloadCheckTest, AFullListStillKnowsTheWholeFile) {
  // A trailer of 200 KB: the bytes behind the list span blocks of their own.
  const std::string bytes = testsupport::NumberedDownloadFile(kStatementCapacity + 5) +
                            std::string(200'000, 'x') + "\r\n";
  drives_.WriteFile("C:\\DL\\TEST.API", bytes);
  StatementList list(kStatementSlots);
  const DownloadReading reading = ReadDownloadFile(list, "C:\\DL\\TEST.API");
  plat::CloseFile(kDownloadChannel);
  EXPECT_TRUE(reading.restNotRead);
  EXPECT_EQ(reading.facts.size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(reading.facts.hash, rav::Sha256(bytes));
  EXPECT_EQ(reading.facts.detailLines, kStatementCapacity + 5);
}

}  // namespace
}  // namespace stmtimp
