// Download files for the import step's tests and benchmark: detail lines in
// the tab-separated form the reader takes apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importer/reader.h"

namespace testsupport {

// The fields of one detail line that the reader looks at, as UTF-8 texts
// (converted to Shift-JIS). Every other field holds digits, so that a
// conversion running on past its own field would show.
struct DetailFields {
  std::string kind = "入金";        // field 13; "出金" is a withdrawal
  std::string month = "4";          // field 16
  std::string day = "15";           // field 17
  std::string amount = "1000";      // field 20
  std::string description = "ﾃｽﾄ";  // field 22
};

// "明細" and 22 more fields (22 tabs), in Shift-JIS, without a line end.
std::string DetailLine(const DetailFields& fields);

// A download file: a header line, the given lines, a trailer line; CR LF
// line ends.
std::string DownloadFileText(const std::vector<std::string>& sjisLines);

// `count` detail lines; line k (from 1) has month k % 12 + 1, day k % 28 + 1,
// amount k * 100, every third one a withdrawal.
std::string NumberedDownloadFile(int count);

// A StatementLine as the reader fills it; the description from UTF-8,
// blank-padded to 18 bytes; amounts in ten-thousandths.
stmtimp::StatementLine StatementLineOf(int lineNo, int month, int day,
                                       std::string_view descriptionUtf8, std::int64_t receipt,
                                       std::int64_t payment);

}  // namespace testsupport
