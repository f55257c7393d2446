// The download-file reader: detail lines picked out of a file, their fields
// taken apart and converted.
#include "importer/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "importer/globals.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "platform/testing/faults.h"
#include "platform/text/sjis.h"
#include "tests/support/child.h"
#include "tests/support/drives.h"
#include "tests/support/host_swap.h"
#include "tests/support/importstep_lines.h"

namespace stmtimp {
namespace {

using testsupport::DetailFields;
using testsupport::DetailLine;
using testsupport::DownloadFileText;

// A line as the tests expect it: description as UTF-8, blank-padded to 18
// bytes after conversion; amounts scaled by 10 000.
struct Expected {
  int month;
  int day;
  std::string description;
  std::int64_t receipt;  // scaled by 10 000
  std::int64_t payment;
};

std::string Description(const StatementLine& line) {
  return std::string(line.description.data(), line.description.size());
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllocateProgramData();
    BrowsePath = "C:\\DL";
    SetEntry(1, "TEST.API");
  }
  void TearDown() override { plat::CloseAllFiles(); }

  static void SetEntry(int slot, std::string_view name) {
    EntryText entry;
    entry.fill(' ');
    name.copy(entry.data(), entry.size());
    DirectoryList[static_cast<std::size_t>(slot)] = entry;
  }

  // Reads `bytes` as C:\DL\TEST.API; returns whether lines were left unread.
  bool Read(const std::string& bytes) {
    drives_.WriteFile("C:\\DL\\TEST.API", bytes);
    const bool rest = ReadDownloadFile(list_, 1);
    plat::CloseFile(kDownloadChannel);
    return rest;
  }

  int Count() const {
    int n = 0;
    while (n < kStatementCapacity && list_[static_cast<std::size_t>(n) + 1].lineNo > 0) ++n;
    return n;
  }

  void ExpectLines(const std::vector<Expected>& expected) {
    ASSERT_EQ(Count(), static_cast<int>(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const StatementLine& line = list_[k + 1];
      SCOPED_TRACE("line " + std::to_string(k + 1));
      EXPECT_EQ(line.lineNo, static_cast<int>(k + 1));
      EXPECT_EQ(line.month, expected[k].month);
      EXPECT_EQ(line.day, expected[k].day);
      EXPECT_EQ(Description(line), sjis::Fixed(sjis::FromUtf8(expected[k].description), 18));
      EXPECT_EQ(line.receipt.scaled, expected[k].receipt);
      EXPECT_EQ(line.payment.scaled, expected[k].payment);
    }
  }

  testsupport::TempDrives drives_{"C"};
  StatementList list_ = StatementList(kStatementSlots);
};

DetailFields Fields(std::string kind, std::string month, std::string day, std::string amount,
                    std::string description) {
  return DetailFields{std::move(kind), std::move(month), std::move(day), std::move(amount),
                      std::move(description)};
}

constexpr std::int64_t U = 10000;  // one unit, scaled

struct FileCase {
  std::string name;
  std::string bytes;
  std::vector<Expected> lines;
};

std::vector<FileCase> FileCases() {
  const std::string deposit = DetailLine(Fields("入金", "4", "15", "1000", "ﾃｽﾄ"));
  return {
      {"EmptyFile", "", {}},
      {"OnlyHeaderAndTrailer", DownloadFileText({}), {}},
      {"HeadersTrailersAndBlankLinesSkipped",
       "\r\n\r\n" + DownloadFileText({deposit, "", "   ", deposit}) + "\r\n\r\n",
       {{4, 15, "ﾃｽﾄ", 1000 * U, 0}, {4, 15, "ﾃｽﾄ", 1000 * U, 0}}},
      {"BlanksInFrontOfDetailLine", "   " + deposit + "\n", {{4, 15, "ﾃｽﾄ", 1000 * U, 0}}},
      {"CommaInDescriptionEndsTheItem",
       DownloadFileText({DetailLine(Fields("入金", "4", "15", "1000", "ｶﾌﾞ,ｼｷ"))}),
       {{4, 15, "ｶﾌﾞ", 1000 * U, 0}}},
      // Each piece of a line is an item of its own: a detail line read after a
      // piece cut off by a comma, and a piece after a comma that begins with
      // the mark, are detail lines.
      {"DetailLineAfterACommaPiece",
       DownloadFileText({DetailLine(Fields("入金", "4", "15", "1000", "ｶﾌﾞ,ｼｷ")), deposit}),
       {{4, 15, "ｶﾌﾞ", 1000 * U, 0}, {4, 15, "ﾃｽﾄ", 1000 * U, 0}}},
      {"PieceAfterACommaBeginningWithTheMark",
       DownloadFileText({sjis::FromUtf8("ﾍｯﾀﾞ,") + deposit}),
       {{4, 15, "ﾃｽﾄ", 1000 * U, 0}}},
      // Reading goes on past a header line between detail lines.
      {"HeaderLineInTheMiddleOfTheFile",
       DownloadFileText({deposit, sjis::FromUtf8("ヘッダ\t01\t0123\tＪＡバンク"), deposit}),
       {{4, 15, "ﾃｽﾄ", 1000 * U, 0}, {4, 15, "ﾃｽﾄ", 1000 * U, 0}}},
      // The mark counts only at the start of an item.
      {"MarkInsideAnItemIsNoDetailLine",
       DownloadFileText({sjis::FromUtf8("入出金明細\t1\t2"), sjis::FromUtf8("ｱ") + deposit}),
       {}},
      {"CommaBeforeTheMonthLeavesLaterFieldsEmpty",
       DownloadFileText(
           {sjis::FromUtf8("明細\t1\t2\t3,4\t5\t6\t7\t8\t9\t10\t11\t入金\t13\t14\t4\t15"
                           "\t18\t19\t1000\t21\tﾃｽﾄ\t23")}),
       {{0, 0, "", 0, 0}}},
      // Month and day are the first two characters of their fields.
      {"OneDigitAndZeroPaddedMonthsAndDays",
       DownloadFileText({DetailLine(Fields("入金", "1", "5", "10", "A")),
                         DetailLine(Fields("入金", "01", "05", "10", "A")),
                         DetailLine(Fields("入金", "12", "31", "10", "A")),
                         DetailLine(Fields("入金", " 3", ".6", "10", "A")),
                         DetailLine(Fields("入金", "123", "3199", "10", "A"))}),
       {{1, 5, "A", 10 * U, 0},
        {1, 5, "A", 10 * U, 0},
        {12, 31, "A", 10 * U, 0},
        {3, 1, "A", 10 * U, 0},
        {12, 31, "A", 10 * U, 0}}},
      // The kind is the first two characters of field 13: "出金振込" is a withdrawal.
      {"DepositWithdrawalNegativeAndNoNumber",
       DownloadFileText({DetailLine(Fields("入金", "4", "1", "52000", "A")),
                         DetailLine(Fields("出金", "4", "2", "3500", "A")),
                         DetailLine(Fields("入金", "4", "3", "-120", "A")),
                         DetailLine(Fields("出金", "4", "4", "-80", "A")),
                         DetailLine(Fields("", "4", "5", "7", "A")),
                         DetailLine(Fields("出", "4", "6", "8", "A")),
                         DetailLine(Fields("出金振込", "4", "6", "9", "A")),
                         DetailLine(Fields("入金", "4", "7", "ABC", "A")),
                         DetailLine(Fields("入金", "ｼｶﾞﾂ", "", "12.345", "A"))}),
       {{4, 1, "A", 52000 * U, 0},
        {4, 2, "A", 0, 3500 * U},
        {4, 3, "A", -120 * U, 0},
        {4, 4, "A", 0, -80 * U},
        {4, 5, "A", 7 * U, 0},
        {4, 6, "A", 8 * U, 0},
        {4, 6, "A", 0, 9 * U},
        {4, 7, "A", 0, 0},
        {0, 0, "A", 123450, 0}}},
      // Field 21 holds digits: a conversion that ran on past the tab would take them.
      {"AmountLongerAndShorterThanElevenCharacters",
       DownloadFileText({DetailLine(Fields("入金", "4", "1", "123456789012345", "A")),
                         DetailLine(Fields("入金", "4", "2", "500", "A")),
                         DetailLine(Fields("入金", "4", "3", "  7", "A")),
                         DetailLine(Fields("入金", "4", "4", "", "A"))}),
       {{4, 1, "A", 12345678901 * U, 0},
        {4, 2, "A", 500 * U, 0},
        {4, 3, "A", 7 * U, 0},
        {4, 4, "A", 0, 0}}},
      {"DescriptionsCutAndFilled",
       DownloadFileText({DetailLine(Fields("入金", "4", "1", "1", "普通預金利息振込分です")),
                         DetailLine(Fields("入金", "4", "2", "1", "ｱ普通預金利息振込分")),
                         DetailLine(Fields("入金", "4", "3", "1", "ﾃﾞﾝｷﾀﾞｲ")),
                         DetailLine(Fields("入金", "4", "4", "1", "")),
                         DetailLine(Fields("入金", "4", "5", "1", "ｶﾞｽ代ｶﾞｽ代ｶﾞｽ代ｶﾞｽ代"))}),
       {{4, 1, "普通預金利息振込分", 1 * U, 0},
        {4, 2, "ｱ普通預金利息振込", 1 * U, 0},
        {4, 3, "ﾃﾞﾝｷﾀﾞｲ", 1 * U, 0},
        {4, 4, "", 1 * U, 0},
        {4, 5, "ｶﾞｽ代ｶﾞｽ代ｶﾞｽ代ｶﾞｽ", 1 * U, 0}}},
      {"LinesWithFewerTabsStopAtTheirEnd",
       DownloadFileText({sjis::FromUtf8("明細"), sjis::FromUtf8("明細\t1\t2"),
                         sjis::FromUtf8("明細\t\t\t\t\t\t\t\t\t\t\t\t出金\t\t\t7\t8\t\t\t99"),
                         sjis::FromUtf8("明細\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t7\t8\t\t\t99\t\tﾃｽﾄ"),
                         sjis::FromUtf8("明細\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t7\t8\t\t\t99\t\t")}),
       {{0, 0, "", 0, 0},
        {0, 0, "", 0, 0},
        {7, 8, "", 0, 99 * U},
        {7, 8, "ﾃｽﾄ", 99 * U, 0},
        {7, 8, "", 99 * U, 0}}},
  };
}

TEST_F(ReaderTest, FilesGiveTheirDetailLines) {
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    list_.assign(kStatementSlots, StatementLine{});
    EXPECT_FALSE(Read(c.bytes));
    ExpectLines(c.lines);
    EXPECT_EQ(list_[c.lines.size() + 1].lineNo, 0);
  }
}

TEST_F(ReaderTest, EightHundredLinesFillTheList) {
  EXPECT_FALSE(Read(testsupport::NumberedDownloadFile(800)));
  EXPECT_EQ(Count(), 800);
  EXPECT_EQ(list_[800].lineNo, 800);
  EXPECT_EQ(list_[800].month, 800 % 12 + 1);
  EXPECT_EQ(list_[800].receipt, plat::Currency::FromUnits(80000));
  EXPECT_EQ(list_[0].lineNo, 0);
}

TEST_F(ReaderTest, LinesBeyondEightHundredAreLeftUnread) {
  const std::string bytes = testsupport::NumberedDownloadFile(1000);
  EXPECT_TRUE(Read(bytes));
  EXPECT_EQ(Count(), 800);
  EXPECT_EQ(list_[800].lineNo, 800);
  EXPECT_EQ(list_.size(), static_cast<std::size_t>(kStatementSlots));
  // The reader can run again on the same file: nothing was left in a broken state.
  list_.assign(kStatementSlots, StatementLine{});
  EXPECT_TRUE(Read(bytes));
  EXPECT_EQ(Count(), 800);
}

TEST_F(ReaderTest, NulBytesAndInvalidShiftJisGiveASaneList) {
  const std::string nuls(5000, '\0');
  EXPECT_FALSE(Read(nuls));
  EXPECT_EQ(Count(), 0);

  // Lone lead bytes in front of tabs and at the item's end, bytes that are no
  // character at all.
  std::string bad = sjis::FromUtf8("明細");
  for (int t = 1; t <= 21; ++t) bad += std::string("\xFF\x81\t");
  bad += "\x81";
  const std::string text = std::string("\xFD\xFE\x80\r\n") + nuls + "\r\n" + bad + "\r\n" +
                           sjis::FromUtf8("明細") + "\x81";
  list_.assign(kStatementSlots, StatementLine{});
  EXPECT_FALSE(Read(text));
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(list_[1].month, 0);
  EXPECT_EQ(list_[1].receipt.scaled, 0);
  EXPECT_EQ(Description(list_[1]).substr(1), std::string(17, ' '));
  EXPECT_EQ(Description(list_[2]), std::string(18, ' '));
}

TEST_F(ReaderTest, MissingFileRaisesAndLeavesTheChannelFree) {
  drives_.MakeDir("C:\\DL");
  try {
    ReadDownloadFile(list_, 1);
    FAIL() << "no error";
  } catch (const plat::DosError& e) {
    EXPECT_EQ(e.number(), plat::err::kFileNotFound);
  }
  EXPECT_FALSE(Read(DownloadFileText({})));
}

// Only a regular file is read, as the descriptor opened says: a FIFO put
// under the chosen name after it was looked up is refused as no file (53) at
// once, never waited on for a writer.
TEST_F(ReaderTest, AFifoInPlaceOfTheFileIsNoFileAndNeverBlocks) {
  drives_.WriteFile("C:\\DL\\TEST.API", testsupport::NumberedDownloadFile(3));
  const int number = testsupport::ErrorInChild([this] {
    alarm(10);  // a blocked open ends the child by its signal
    const testsupport::SwapsOnReading swap(
        [](const std::filesystem::path& file) {
          std::filesystem::remove(file);
          if (mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        },
        {});
    ReadDownloadFile(list_, 1);
  });
  EXPECT_EQ(number, plat::err::kFileNotFound);
}

TEST_F(ReaderTest, ReadErrorClosesTheFile) {
  drives_.WriteFile("C:\\DL\\TEST.API", testsupport::NumberedDownloadFile(3));
  plat::InjectFault(plat::FaultPoint::ReadItem, plat::err::kDiskNotReady);
  EXPECT_THROW(ReadDownloadFile(list_, 1), plat::DosError);
  // The channel is free again: a second reading opens the file anew.
  list_.assign(kStatementSlots, StatementLine{});
  EXPECT_FALSE(ReadDownloadFile(list_, 1));
  EXPECT_EQ(Count(), 3);
}

TEST_F(ReaderTest, FileFoundAtTheDriveRoot) {
  BrowsePath = "C:\\";
  SetEntry(3, "ROOT.API");
  drives_.WriteFile("C:\\ROOT.API", testsupport::NumberedDownloadFile(2));
  EXPECT_FALSE(ReadDownloadFile(list_, 3));
  EXPECT_EQ(Count(), 2);
}

TEST(DownloadFilePathTest, JoinsDirectoryAndName) {
  struct Case {
    std::string directory;
    std::string entry;
    std::string path;
  };
  const std::string hyo = "\x95\x5C";  // 表: its second byte is the backslash code
  const std::vector<Case> cases = {
      {"C:\\DL", "TEST.API            ", "C:\\DL\\TEST.API"},
      {"C:\\", "TEST.API            ", "C:\\TEST.API"},
      {"C:\\FARM\\" + hyo, "A.API", "C:\\FARM\\" + hyo + "\\A.API"},
      {"D:\\X", std::string("B.API") + std::string(15, '\0'), "D:\\X\\B.API"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadFilePath(c.directory, c.entry), c.path) << c.directory;
  }
}

TEST(NumberValueTest, ConvertsTheLeadingNumber) {
  struct Case {
    std::string text;
    std::int64_t scaled;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"  12", 120000},
      {"+7", 70000},
      {"-5", -50000},
      {"1.5", 15000},
      {".25", 2500},
      {"12 34", 120000},
      {"5000\t98", 50000000},
      {"\t5", 0},
      {"1.23456", 12346},
      {"-1.23455", -12346},
      {"1.23454", 12345},
      {"007", 70000},
      {"3.", 30000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberValue(c.text).scaled, c.scaled) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace stmtimp
