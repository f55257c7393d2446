/*
 * Builds statement texts as a bank download holds them, and the StatementLine values to compare
 * with. NumberedDownloadFile makes its lines with DetailLine and wraps them with DownloadFileText;
 * each text is converted to Shift-JIS piece by piece before joining, so DownloadFileText must be
 * given lines already converted.
 */
#include "tests/support/importstep_lines.h"

#include <map>

#include "platform/text/sjis.h"

namespace testsupport {

std::string DetailLine(const DetailFields& fields) {
  const std::map<int, const std::string*> read = {{13, &fields.kind},
                                                  {16, &fields.month},
                                                  {17, &fields.day},
                                                  {20, &fields.amount},
                                                  {22, &fields.description}};
  std::string line = sjis::FromUtf8("明細");
  // The tab goes before each field, so the line ends without one. Fields not in the map hold their
  // number times 111: field 2 is 222, field 23 is 2553.
  for (int field = 2; field <= 23; ++field) {
    const auto it = read.find(field);
    line += '\t';
    line += it != read.end() ? sjis::FromUtf8(*it->second) : std::to_string(field * 111);
  }
  return line;
}

std::string DownloadFileText(const std::vector<std::string>& sjisLines) {
  std::string text = sjis::FromUtf8("ヘッダ\t01\t0123\tＪＡバンク\r\n");
  for (const std::string& line : sjisLines) text += line + "\r\n";
  text += sjis::FromUtf8("合計\t3\t12000\r\n");
  return text;
}

std::string NumberedDownloadFile(int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k) {
    DetailFields f;
    f.kind = k % 3 == 0 ? "出金" : "入金";
    f.month = std::to_string(k % 12 + 1);
    f.day = std::to_string(k % 28 + 1);
    f.amount = std::to_string(k * 100);
    f.description = "ﾃｽﾄ" + std::to_string(k);
    lines.push_back(DetailLine(f));
  }
  return DownloadFileText(lines);
}

stmtimp::StatementLine StatementLineOf(int lineNo, int month, int day,
                                       std::string_view descriptionUtf8, std::int64_t receipt,
                                       std::int64_t payment) {
  stmtimp::StatementLine line;
  line.lineNo = static_cast<std::int16_t>(lineNo);
  line.month = static_cast<std::int16_t>(month);
  line.day = static_cast<std::int16_t>(day);
  // The copy is bounded by the array's size and adds no terminating null.
  sjis::Fixed(sjis::FromUtf8(descriptionUtf8), stmtimp::kDescriptionWidth)
      .copy(line.description.data(), line.description.size());
  // The amount goes in as the raw scaled number: 10000 here stands for an amount of 1.
  line.receipt = plat::Currency{receipt};
  line.payment = plat::Currency{payment};
  return line;
}

}  // namespace testsupport
