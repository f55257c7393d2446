// makedemo: writes the data of the demo installation (the drives' files but
// not the program links, which demo/start makes).
//
//   makedemo DEMO_DIR [--leftover]
//
// DEMO_DIR/A  sample bank-statement downloads (.API, Shift-JIS, CRLF), one in
//             a subdirectory, and a note that is not a download
// DEMO_DIR/B  one more download
// DEMO_DIR/C  RAV/RAV.DER, RAV/RAVMAIN.INI and RAV/DATA/TOU.DAT (the cash book
//             with rows of the economic and of two other books)
// --leftover  gives TOU.DAT two of the leftover indexes the start-up check drops.
//
// Every bank, branch and person in these files is made up.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/sjis.h"
#include "tools/toudat/toudat.h"

namespace {

namespace fs = std::filesystem;

// The amount is positive for both directions; withdrawal alone decides whether Statement subtracts
// or adds it. The two pointers refer to string literals, so entries can be copied freely.
struct Entry {
  int month;
  int day;
  bool withdrawal;
  long long amount;
  const char* kind;         // transaction kind, UTF-8
  const char* description;  // UTF-8
};

// Creates the missing parent directories first, so callers can name a file in a folder that does
// not exist yet, such as A/DL2026. An existing file is replaced, which lets the demo be written
// again over itself.
void WriteBytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the line ends as the callers built them; text mode on Windows would turn
  // each CRLF into CR CR LF.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, because the stream stays in its failed state through the
  // write. The exception ends up in main, which returns 1.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Tabs go between fields only, so 23 fields give 22 tabs and an empty last field still shows as a
// trailing tab. Nothing is escaped: a field must not hold a tab or a line break.
std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += fields[i];
  }
  return line + "\r\n";
}

// Pads to at least two digits, so 4 becomes "04" and 12 stays "12". The fixed-width dates, such as
// 20260401, depend on it.
std::string Two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// One statement in the download layout: a header line, one detail line per
// entry (fields 13 kind, 16 month, 17 day, 20 amount, 22 description; 23
// fields in all), a trailer line with the totals and an end line.
std::string Statement(int fromMonth, long long openingBalance, const std::vector<Entry>& entries) {
  const std::string bank = "9999";
  const std::string bankName = "架空町農業協同組合";
  const std::string branch = "012";
  const std::string branchName = "見本支店";
  const std::string account = "1234567";
  const std::string holder = "ﾐﾎﾝ ﾀﾛｳ";
  std::string text = Join({"ヘッダー", "1", bank, bankName, branch, branchName, "普通", account,
                           holder, "2026" + Two(fromMonth) + "01", "2026" + Two(fromMonth) + "30",
                           std::to_string(openingBalance)});
  // After each entry, balance equals openingBalance + in - out, so the trailer agrees with the
  // last detail line. For April: 352000 + 1498782 - 145430 = 1705352.
  long long balance = openingBalance;
  long long in = 0;
  long long out = 0;
  int serial = 0;
  for (const Entry& e : entries) {
    // The balance is updated before the line is built, since each detail line shows the balance
    // after its own entry: from 352000, a deposit of 120000 gives 472000, then a withdrawal of
    // 8800 gives 463200.
    balance += e.withdrawal ? -e.amount : e.amount;
    (e.withdrawal ? out : in) += e.amount;
    ++serial;
    // The reader finds fields by position, so the empty strings must stay: dropping the one before
    // the amount would move the amount from field 20 to 19.
    text += Join({"明細",
                  std::to_string(serial),
                  bank,
                  bankName,
                  branch,
                  branchName,
                  "普通",
                  account,
                  holder,
                  "R08",
                  "JPY",
                  "0",
                  e.withdrawal ? "出金" : "入金",
                  e.kind,
                  "08",
                  Two(e.month),
                  Two(e.day),
                  "08" + Two(e.month) + Two(e.day),
                  "",
                  std::to_string(e.amount),
                  std::to_string(balance),
                  e.description,
                  ""});
  }
  text += Join({"トレーラー", std::to_string(serial), "入金合計", std::to_string(in), "出金合計",
                std::to_string(out), "残高", std::to_string(balance)});
  text += Join({"エンド"});
  // The text is put together in UTF-8 and converted once, as a whole; the fields passed to Join
  // must therefore not be Shift-JIS already.
  return sjis::FromUtf8(text);
}

void WriteDownloads(const fs::path& demo) {
  WriteBytes(demo / "A" / "JA0401.API",
             Statement(4, 352000,
                       {{4, 1, false, 120000, "振込", "ﾐﾎﾝﾉｳｴﾝ ｺﾒﾀﾞｲｷﾝ"},
                        {4, 3, true, 8800, "引落", "ﾋﾘｮｳﾀﾞｲ"},
                        {4, 5, true, 12430, "引落", "電気料金"},
                        {4, 8, false, 1234567, "振込", "米代金　精算"},
                        {4, 10, true, 4500, "カード", "ｶﾞｿﾘﾝﾀﾞｲ"},
                        {4, 12, true, 30000, "現金", "ＡＴＭ出金"},
                        {4, 15, false, 56200, "振込", "野菜出荷代金"},
                        {4, 18, true, 21600, "引落", "共済掛金"},
                        {4, 20, true, 3300, "引落", "ｽｲﾄﾞｳﾘｮｳ"},
                        {4, 22, false, 15, "利息", "利息"},
                        {4, 25, true, 64800, "振替", "農薬代　架空町支所"},
                        {4, 28, false, 88000, "振込", "ｶｸｳﾁﾖｳ ﾔｻｲﾌﾞｶｲ ｼﾕｯｶﾀﾞｲｷﾝ"}}));
  WriteBytes(demo / "A" / "DL2026" / "JA0501.API",
             Statement(5, 1623067,
                       {{5, 2, true, 9900, "引落", "ﾃﾞﾝﾜﾘｮｳ"},
                        {5, 7, false, 43000, "振込", "苗販売代金"},
                        {5, 9, true, 150000, "振替", "機械リース料"},
                        {5, 14, true, 7700, "カード", "ｶﾞｿﾘﾝﾀﾞｲ"},
                        {5, 20, false, 210000, "振込", "ﾐﾎﾝﾉｳｴﾝ ｺﾒﾀﾞｲｷﾝ"},
                        {5, 31, true, 12000, "引落", "土地改良区賦課金"}}));
  WriteBytes(demo / "A" / "MEMO.TXT",
             sjis::FromUtf8("架空町農業協同組合からのダウンロードは .API の形で保存します。\r\n"));
  // Closes at 300000 - 5500 + 62000 - 4500 = 352000, the opening balance of JA0401.API and the
  // amount of the first row in TOU.DAT. Change one and the others need to follow.
  WriteBytes(demo / "B" / "JA0301.API", Statement(3, 300000,
                                                  {{3, 4, true, 5500, "引落", "ﾋﾘｮｳﾀﾞｲ"},
                                                   {3, 16, false, 62000, "振込", "麦代金"},
                                                   {3, 29, true, 4500, "現金", "ＡＴＭ出金"}}));
}

// The directory of the file must exist beforehand; unlike WriteBytes, this makes none itself.
void WriteDataFile(const fs::path& file, bool leftover) {
  using toudat::MakeRow;
  const char* cash = "現金出納簿";
  const char* deposit = "預金出納簿";
  toudat::CreateOptions options;
  toudat::CreateDataFile(file, options);
  // Rows 7 and 8 are one transfer of 50000 seen from two books, with the amount in opposite
  // columns. The 5500 and 62000 of rows 4 and 5 also occur in JA0301.API, but under other dates.
  toudat::AppendRows(
      file, {MakeRow(1, 4, 1, "前期繰越", 352000, 0, "経済出納簿", 0, "100", "前期繰越"),
             MakeRow(2, 4, 1, "前期繰越", 80000, 0, cash, 0, "100", "前期繰越"),
             MakeRow(3, 4, 1, "前期繰越", 500000, 0, deposit, 0, "100", "前期繰越"),
             MakeRow(4, 4, 2, "ﾋﾘｮｳﾀﾞｲ", 0, 5500, "経済出納簿", 1, "511", "肥料費"),
             MakeRow(5, 4, 4, "麦代金", 62000, 0, "経済出納簿", 1, "401", "販売収入", "見本支店"),
             MakeRow(6, 4, 5, "軽油代", 0, 3200, cash, 2, "521", "動力光熱費"),
             MakeRow(7, 4, 6, "定期預入", 0, 50000, cash),
             MakeRow(8, 4, 6, "定期預入", 50000, 0, deposit)});
  if (leftover) {
    toudat::AddIndex(file, "TUKIDX");
    toudat::AddIndex(file, "kodidx");
  }
}

void WriteSettings(const fs::path& rav) {
  // The path ends in a backslash because the data directory and the file name are joined without a
  // separator.
  WriteBytes(rav / "RAV.DER", "C:\\RAV\\DATA\\\r\n1\r\n");
  // Written as UTF-8 with bare LF, without the conversion the downloads get. Year 8 of this era is
  // 2026, the year in the downloads.
  WriteBytes(rav / "RAVMAIN.INI",
             "; ravmain (the stand-in main program): the hand-over block's slots\n"
             "; it fills when started from a shell. UTF-8 or Shift-JIS.\n"
             "era=令和\n"
             "year=8\n"
             "owner=見本　太郎\n");
}

}  // namespace

int main(int argc, char** argv) {
  // argv[2] is looked at only when argc is 3, and anything but --leftover is refused there, so
  // further down argc == 3 alone means the option was given.
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--leftover")) {
    std::fprintf(stderr, "usage: makedemo DEMO_DIR [--leftover]\n");
    return 2;
  }
  try {
    const fs::path demo = argv[1];
    WriteDownloads(demo);
    fs::create_directories(demo / "B");
    WriteSettings(demo / "C" / "RAV");
    // Has to come before WriteDataFile, which expects the DATA directory to be there.
    fs::create_directories(demo / "C" / "RAV" / "DATA");
    WriteDataFile(demo / "C" / "RAV" / "DATA" / "TOU.DAT", argc == 3);
  } catch (const std::exception& e) {
    // Files written before the failure stay in place. Exit code 1 means a failed write, 2 a wrong
    // command line.
    std::fprintf(stderr, "makedemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
