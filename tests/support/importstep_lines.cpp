#include "tests/support/importstep_lines.h"

#include "platform/sjis.h"

namespace testsupport {

std::string DetailLine(const DetailFields& fields) {
  std::string line = sjis::FromUtf8("明細");
  for (int field = 2; field <= 23; ++field) {
    line += '\t';
    switch (field) {
      case 13:
        line += sjis::FromUtf8(fields.kind);
        break;
      case 16:
        line += sjis::FromUtf8(fields.month);
        break;
      case 17:
        line += sjis::FromUtf8(fields.day);
        break;
      case 20:
        line += sjis::FromUtf8(fields.amount);
        break;
      case 22:
        line += sjis::FromUtf8(fields.description);
        break;
      default:
        line += std::to_string(field * 111);
        break;
    }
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

}  // namespace testsupport
