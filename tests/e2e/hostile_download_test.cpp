// Hostile download files: whatever a file holds, the reader fills the list
// from slot 1 without a gap, leaves every slot behind the lines read zero,
// never writes outside the list, and the import step shows a sane list or the
// message that the lines behind the 800th were not read. The big files are
// made at run time (bench/reader_memory_bench.cpp states the memory bound).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "importer/globals.h"
#include "importer/import_step.h"
#include "importer/reader.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/dos/textfile.h"
#include "platform/text/sjis.h"
#include "tests/support/case_name.h"
#include "tests/support/drives.h"
#include "tests/support/e2e_chosen.h"
#include "tests/support/importer_rig.h"
#include "tests/support/importstep_lines.h"

namespace {

using namespace stmtimp;
namespace fs = std::filesystem;
using testsupport::DetailFields;
using testsupport::DetailLine;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// The bytes of a file, written piece by piece so that a file of 50 MB never
// stands in memory whole.
using Writer = std::function<void(std::ostream&)>;

Writer Text(std::string bytes) {
  return [bytes = std::move(bytes)](std::ostream& out) { out << bytes; };
}

// `count` numbered detail lines with the given line end.
std::string Lines(int count, std::string_view end) {
  std::string text = sjis::FromUtf8("ヘッダ\t01") + std::string(end);
  for (int k = 1; k <= count; ++k) {
    DetailFields f;
    f.month = std::to_string(k % 12 + 1);
    f.day = std::to_string(k % 28 + 1);
    f.amount = std::to_string(k * 100);
    f.description = "ﾃｽﾄ" + std::to_string(k);
    text += DetailLine(f) + std::string(end);
  }
  return text;
}

Writer Repeated(char byte, std::size_t size) {
  return [byte, size](std::ostream& out) {
    const std::string chunk(kMiB, byte);
    for (std::size_t done = 0; done < size; done += chunk.size()) {
      out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
  };
}

// A detail line whose description runs on for 50 MB, then one ordinary line.
Writer FiftyMegabyteLine() {
  return [](std::ostream& out) {
    DetailFields f;
    f.description = "ﾅｶﾞｲ";
    std::string line = DetailLine(f);
    line.resize(line.rfind('\t'));  // the description is the last field now
    out << line;
    Repeated('x', 50 * kMiB)(out);
    out << "\t23\r\n" << DetailLine(DetailFields{}) << "\r\n";
  };
}

// One detail line per lead byte (0x81-0x9F, 0xE0-0xFC), each lead byte standing
// without its trail byte: as the entry kind, behind the amount, at the end of
// the description; the last one is the file's last byte.
Writer LoneLeadBytes() {
  std::string text;
  std::vector<int> leads;
  for (int b = 0x81; b <= 0x9F; ++b) leads.push_back(b);
  for (int b = 0xE0; b <= 0xFC; ++b) leads.push_back(b);
  for (int lead : leads) {
    const std::string l(1, static_cast<char>(lead));
    DetailFields f;
    f.amount = "1000";
    f.description = "ﾃｽﾄ";
    std::string line = DetailLine(f);
    // Field 13 (the kind) becomes the lone byte; field 20 and field 22 get it
    // at their end, directly before their tab.
    std::vector<std::size_t> tabs;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\t') tabs.push_back(i);
    }
    line.insert(tabs[21], l);                                // end of field 22
    line.insert(tabs[19], l);                                // end of field 20
    line.replace(tabs[11] + 1, tabs[12] - tabs[11] - 1, l);  // field 13
    text += line + "\r\n";
  }
  text += sjis::FromUtf8("明細") + "\x81";  // a last line cut after a lead byte
  return Text(text);
}

Writer NulBytes() {
  DetailFields f;
  f.description = std::string("a\0b", 3);
  std::string text = std::string(1000, '\0') + "\r\n" + DetailLine(f) + "\r\n";
  text += std::string("\0\0\t\0", 4) + "\r\n" + DetailLine(DetailFields{}) + std::string(5, '\0');
  return Text(text);
}

struct HostileCase {
  std::string name;
  std::function<Writer()> file;
  int lines;         // detail lines the list holds afterwards
  bool restNotRead;  // the reader reports lines behind the 800th
  std::function<void(const StatementList&)> check = [](const StatementList&) {};
};

void ExpectNumbered(const StatementList& list, int upTo) {
  for (int k = 1; k <= upTo; ++k) {
    const StatementLine& line = list[static_cast<std::size_t>(k)];
    ASSERT_EQ(line.month, k % 12 + 1) << "slot " << k;
    ASSERT_EQ(line.day, k % 28 + 1) << "slot " << k;
    ASSERT_EQ(line.receipt.scaled, k * 100LL * 10000) << "slot " << k;
  }
}

std::string Description(const StatementLine& line) {
  return std::string(line.description.data(), line.description.size());
}

const std::vector<HostileCase>& Cases() {
  static const std::vector<HostileCase> cases = {
      {"TenThousandLines", [] { return Text(Lines(10000, "\r\n")); }, 800, true,
       [](const StatementList& l) { ExpectNumbered(l, 800); }},
      {"FiftyMegabyteLine", FiftyMegabyteLine, 2, false,
       [](const StatementList& l) {
         EXPECT_EQ(Description(l[1]), sjis::FromUtf8("ﾅｶﾞｲ") + std::string(14, 'x'));
         EXPECT_EQ(l[1].month, 4);
         EXPECT_EQ(l[2].day, 15);  // the line after it is read as usual
       }},
      {"NoLineEnds",
       [] {
         std::string text;
         for (int k = 0; k < 3; ++k) text += DetailLine(DetailFields{});
         return Text(text);
       },
       1, false,
       [](const StatementList& l) {
         // One item: the fields of the first line; the second line's
         // "明細" is part of the description's field, ended by its tab.
         EXPECT_EQ(l[1].month, 4);
         EXPECT_EQ(l[1].receipt.scaled, 1000 * 10000LL);
       }},
      {"OneMegabyteWithoutLineEnds", [] { return Repeated('7', kMiB); }, 0, false},
      {"OnlyCommas", [] { return Repeated(',', 4 * kMiB); }, 0, false},
      {"OnlyTabs", [] { return Repeated('\t', 4 * kMiB); }, 0, false},
      {"NulBytes", NulBytes, 2, false,
       [](const StatementList& l) {
         EXPECT_EQ(Description(l[1]).substr(0, 3), std::string("a\0b", 3));
         EXPECT_EQ(l[2].month, 4);
       }},
      {"LoneLeadBytes", LoneLeadBytes, 31 + 29 + 1, false,
       [](const StatementList& l) {
         for (int k = 1; k <= 60; ++k) {
           const StatementLine& line = l[static_cast<std::size_t>(k)];
           ASSERT_EQ(line.month, 4) << "slot " << k;
           ASSERT_EQ(line.day, 15) << "slot " << k;
           // Not a withdrawal (the kind is no "出金"): the amount is a receipt.
           ASSERT_EQ(line.receipt.scaled, 1000 * 10000LL) << "slot " << k;
           ASSERT_EQ(Description(line).substr(0, 3), sjis::FromUtf8("ﾃｽﾄ")) << "slot " << k;
         }
       }},
      {"CrLfLineEnds", [] { return Text(Lines(20, "\r\n")); }, 20, false,
       [](const StatementList& l) { ExpectNumbered(l, 20); }},
      {"LfLineEnds", [] { return Text(Lines(20, "\n")); }, 20, false,
       [](const StatementList& l) { ExpectNumbered(l, 20); }},
      {"CrLineEnds", [] { return Text(Lines(20, "\r")); }, 20, false,
       [](const StatementList& l) { ExpectNumbered(l, 20); }},
  };
  return cases;
}

class HostileDownload : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    testsupport::ChooseDownloadFile("C:\\", "HOSTILE.API");
    std::ofstream out(drives_.Host('C') / "HOSTILE.API", std::ios::binary);
    GetParam().file()(out);
  }
  void TearDown() override { plat::CloseAllFiles(); }

  testsupport::TempDrives drives_{"C"};
};

TEST_P(HostileDownload, ReadsIntoTheListAndNoFurther) {
  const HostileCase& c = GetParam();
  StatementList list(kStatementSlots);
  EXPECT_EQ(ReadDownloadFile(list, SelectedEntry), c.restNotRead);
  plat::CloseFile(kDownloadChannel);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kStatementSlots));
  // Slot 0 is never used; slots 1 to n hold lines 1 to n; every slot behind
  // them is zero, byte for byte.
  const StatementLine zero{};
  auto isZero = [&](const StatementLine& line) {
    return line.lineNo == 0 && line.month == 0 && line.day == 0 &&
           line.description == zero.description && line.receipt.scaled == 0 &&
           line.payment.scaled == 0;
  };
  EXPECT_TRUE(isZero(list[0]));
  for (int k = 1; k <= c.lines; ++k) {
    ASSERT_EQ(list[static_cast<std::size_t>(k)].lineNo, k);
  }
  for (std::size_t k = static_cast<std::size_t>(c.lines) + 1; k < list.size(); ++k) {
    ASSERT_TRUE(isZero(list[k])) << "slot " << k;
  }
  c.check(list);
}

// The review shows the first lines (or blank rows), and the message of the
// 800-line limit only when lines were left out; ESC leaves.
TEST_P(HostileDownload, ReviewShowsTheListOrTheMessage) {
  const HostileCase& c = GetParam();
  const auto run =
      testsupport::RunWithKeys({plat::key::kEsc}, [] { RunImportStep(SelectedEntry); });
  ASSERT_EQ(run.keysTaken(), 1u);
  const plat::ScreenModel& screen = run.screensAtKeys[0];
  EXPECT_EQ(ImporterState, 5);
  EXPECT_EQ(screen.Utf8(20, 10, 70).find("行のうち801行目以降の") != std::string::npos,
            c.restNotRead);
  for (int row = 4; row <= 18; ++row) {
    const int slot = row - 3;
    const std::string shown = screen.Bytes(row, 12, 3);
    if (slot <= c.lines) {
      EXPECT_EQ(std::stoi(shown), slot) << "row " << row;
    } else {
      EXPECT_EQ(shown, "   ") << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileDownload, ::testing::ValuesIn(Cases()),
                         testsupport::CaseName());

}  // namespace
